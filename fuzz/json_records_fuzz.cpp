// Fuzz target for the JSON record readers: the input is parsed as JSON and
// every record reader of the core and of the DXtrade push bodies is applied
// to the value, to each element when it is an array and to each member when
// it is an object (where the records sit inside a push envelope's body).
//
// Besides "never crash, never throw", one property is checked: an order that
// was read, written in the order log's compact form and read back writes the
// same text again, so what the log keeps reads back as what was logged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dxtrade/push_types.h"
#include "dxtrade/short_locate.h"
#include "quorvane/json.h"

using namespace quorvane;

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& detail) {
    std::fprintf(stderr, "json_records_fuzz: %.*s\n%s\n", static_cast<int>(what.size()), what.data(), detail.c_str());
    std::abort();
}

void check_order_round_trip(const Order& order) {
    const std::string written = order_to_json(order);
    auto parsed = parse_json(written);
    if (!parsed.ok()) fail("the order log's JSON does not parse", written);
    auto again = order_from_json(*parsed);
    if (!again.ok()) fail("the order log's JSON does not read back as an order", written);
    const std::string rewritten = order_to_json(*again);
    if (rewritten != written) fail("an order read back from the log writes differently", written + "\n" + rewritten);
}

void read_records(const Json& value) {
    if (auto order = order_from_json(value); order.ok()) check_order_round_trip(*order);
    (void)order_leg_from_json(value);
    (void)position_key_from_json(value);
    (void)position_from_json(value);
    (void)instrument_from_json(value);
    (void)account_metrics_from_json(value);
    (void)string_or_number(&value);
    (void)nan_as_none(&value);

    if (auto account = dxtrade::dxtrade_account_from_json(value); account.ok()) {
        (void)std::move(*account).into_normalized();
    }
    (void)dxtrade::accounts_body_from_json(value);
    (void)dxtrade::account_metrics_body_from_json(value);
    (void)dxtrade::quote_wire_from_json(value);
    (void)dxtrade::trade_wire_from_json(value);
    (void)dxtrade::summary_wire_from_json(value);
    (void)dxtrade::short_locate_destinations_body_from_json(value);
    (void)dxtrade::default_routes_body_from_json(value);
    (void)dxtrade::user_settings_body_from_json(value);
    if (auto locate = dxtrade::short_locate_order_wire_from_json(value); locate.ok()) {
        (void)dxtrade::status_from_order_state(locate->state);
    }
    if (auto update = dxtrade::short_locate_update_body_from_json(value); update.ok()) {
        (void)dxtrade::status_from_update_status(update->status);
    }
    (void)dxtrade::value_to_string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto json = parse_json(input);
    if (!json.ok()) return 0;
    read_records(*json);
    if (json->is_array() || json->is_object()) {
        for (const Json& element : *json) {
            read_records(element);
            if (element.is_array() || element.is_object()) {
                for (const Json& inner : element) read_records(inner);
            }
        }
    }
    return 0;
}
