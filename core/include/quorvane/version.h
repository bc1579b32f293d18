// The program's version text: release number and source revision,
// e.g. "0.1.0 (1a2b3c4d)"; "(unknown)" when built outside a git checkout.
#pragma once

namespace quorvane {
const char* version_text();
}
