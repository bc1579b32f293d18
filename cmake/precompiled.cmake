# Precompiled headers: the library and standard headers that most of our
# translation units include (nlohmann/json alone is several seconds per
# unit). Each library target builds its own, because a precompiled header
# holds only for the flags and definitions it was built with; the test
# programs share one (tests/CMakeLists.txt).
#   quorvane_precompile(<target> [extra headers...])
set(QUORVANE_PCH_HEADERS
  <nlohmann/json.hpp>
  <algorithm> <chrono> <cmath> <cstdint> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <unordered_map> <utility> <variant> <vector>)

function(quorvane_precompile target)
  target_precompile_headers(${target} PRIVATE ${QUORVANE_PCH_HEADERS} ${ARGN})
endfunction()
