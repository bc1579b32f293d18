// The simulated TWS's answers to requests, and the order and position
// updates it sends as the market moves.
#include <algorithm>
#include <cmath>

#include "tws/account_values.h"
#include "tws/accounts.h"
#include "tws/contracts.h"
#include "tws/front.h"
#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

// Symbol search answers hold at most this many entries.
constexpr std::size_t MAX_SYMBOL_SAMPLES = 16;
// TWS serves at most two account summary subscriptions per client.
constexpr std::size_t MAX_ACCOUNT_SUMMARIES = 2;

// Stamped as the listener on every journal line this front writes: the received-order lines from
// place_order and the sent-state lines from journal_state.
constexpr const char* LISTENER = "tws";

// Scales the price by whole ticks per unit and checks that the result is near an integer. The
// tolerance grows with the scale. Example: tick 0.01 gives units 100; 10.01 gives about 1001.0 and
// passes, while 10.015 gives 1001.5, which is 0.5 off against a 0.0001 tolerance, so it fails.
bool on_tick(double price, double tick) {
    const double units = std::round(1.0 / tick);
    return std::fabs(price * units - std::round(price * units)) <= 1e-6 * units;
}

// Comma-separated list of the items with no trailing separator; an empty vector yields an empty
// string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Every rejection text that admit_order and on_order send is built here, so it always carries the
// text::ORDER_REJECTED prefix.
std::string rejected(const std::string& reason) { return std::string(text::ORDER_REJECTED) + reason; }

}  // namespace

// ---------------------------------------------------------------- orders

TwsOpenOrder TwsFront::open_order_of(const Order& order, const TwsOrderRecord& record) const {
    // Identity fields (ids, action, tif, reference) come from the front's record, and quantity,
    // price and status come from the market's order. An unknown symbol leaves the contract
    // default-built, and any type other than Market is reported as LMT.
    TwsOpenOrder o;
    if (const SymbolSpec* spec = market_.find_symbol(order.symbol)) o.contract = contract_of(*spec);
    o.order_id = record.order_id;
    o.client_id = record.client_id;
    o.perm_id = record.perm_id;
    o.action = record.action;
    o.total_quantity = order.quantity;
    o.order_type = order.type == OrderType::Market ? "MKT" : "LMT";
    o.lmt_price = order.limit_price;
    o.tif = record.tif;
    o.account = tws_account_id(market_, order.account);
    o.order_ref = record.order_ref;
    o.outside_rth = record.outside_rth;
    o.status = tws_status(order);
    return o;
}

// Remaining is zero once the order is final, whatever stayed unfilled. Example: cancelled after 30
// of 100 filled reports filled 30, remaining 0. The average price stays 0 until some shares have
// filled.
TwsOrderStatus TwsFront::status_of(const Order& order, const TwsOrderRecord& record) const {
    TwsOrderStatus s;
    s.order_id = record.order_id;
    s.status = tws_status(order);
    s.filled = order.filled_quantity;
    s.remaining = order.status == OrderStatus::Working ? order.remaining_quantity() : 0.0;
    s.avg_fill_price = order.filled_quantity > 0.0 ? order.average_price : 0.0;
    s.perm_id = record.perm_id;
    s.last_fill_price = record.last_fill_price;
    s.client_id = record.client_id;
    return s;
}

// The open-order message is optional because cancellations send status alone. The phase check
// after it stops everything once a send has left the session no longer Ready. Each status that
// goes out is also journaled.
void TwsFront::send_order_state(Session& s, const Order& order, const TwsOrderRecord& record, bool with_open_order) {
    if (with_open_order) send(s, open_order(s.version, open_order_of(order, record)));
    if (s.phase != Phase::Ready) return;
    const TwsOrderStatus status = status_of(order, record);
    send(s, order_status(status));
    SentOrderState state;
    state.message = "ORDER_STATUS";
    state.order_id = std::to_string(status.order_id);
    state.perm_id = status.perm_id;
    state.account = tws_account_id(market_, order.account);
    state.symbol = order.symbol;
    state.reference = record.order_ref;
    state.status = status.status;
    state.filled = status.filled;
    state.remaining = status.remaining;
    // Leaves the journal's average empty for an order with no fills, instead of writing 0.
    if (status.avg_fill_price > 0.0) state.average_price = status.avg_fill_price;
    journal_state(s, std::move(state));
}

// Listener, connection and client are filled in before the key is built. Only a key that differs
// from the last one journaled for this perm id on this session is logged. For example, the same
// Working state sent by send_open_orders and again by on_order yields one journal line.
void TwsFront::journal_state(Session& s, SentOrderState state) {
    state.listener = LISTENER;
    state.connection = s.id;
    state.client_id = s.client_id;
    std::string key = state_key(state);
    std::string& last = s.journaled[state.perm_id];
    if (last == key) return;
    last = std::move(key);
    log_.add(journal_entry(state));
}

// Hides an order's updates from the one session its placement went unanswered on; the client's
// other sessions still hear of it.
bool TwsFront::hears_of(const Session& s, const TwsOrderRecord& record) const {
    return s.id != record.unanswered_on;
}

// Sends the error to the client and returns the outcome text that place_order writes to the
// journal, as "refused: " plus the code and text.
std::string TwsFront::refuse(Session& s, int order_id, int error_code, std::string_view error_text) {
    send_error(s, order_id, error_code, error_text);
    return "refused: " + std::to_string(error_code) + " " + std::string(error_text);
}

// Builds the journal line for every order that arrives, refused or not, and counts it.
void TwsFront::place_order(Session& s, const PlaceOrder& m) {
    ++counts_.orders;
    ReceivedOrder received;
    received.listener = LISTENER;
    received.connection = s.id;
    received.client_id = s.client_id;
    received.account = m.account;
    received.symbol = m.contract.symbol;
    received.side = m.action;
    // A missing quantity is journaled as 0.
    received.quantity = m.total_quantity.value_or(0.0);
    received.type = m.order_type;
    received.limit_price = m.lmt_price;
    received.tif = m.tif;
    received.reference = m.order_ref;
    received.order_id = std::to_string(m.order_id);
    received.arrived_ms = market_.now_ms();
    // Bid and ask are read before admit_order runs, so they are the quote the order met and not
    // one it moved. If the contract or quote is unknown, they keep their defaults.
    if (const SymbolSpec* spec = find_contract(market_, m.contract)) {
        if (const Quote* quote = market_.quote(spec->symbol)) {
            received.bid = quote->bid;
            received.ask = quote->ask;
        }
    }
    // The quote is the one the order met; the line itself follows the
    // states the order caused, once its outcome is known.
    received.outcome = admit_order(s, m);
    log_.add(journal_entry(received));
}

// The id check comes first, and the id is marked used before any other check. A refused order
// still uses up its id. Example: id 5 refused for a bad action and sent again as id 5 gets
// DUPLICATE_ORDER_ID.
std::string TwsFront::admit_order(Session& s, const PlaceOrder& m) {
    const int id = m.order_id;
    if (id <= 0 || book_.is_used(s.client_id, id)) return refuse(s, id, code::DUPLICATE_ORDER_ID, text::DUPLICATE_ORDER_ID);
    book_.mark_used(s.client_id, id);

    // The fault: this order gets no answer at all on this connection; it
    // reaches the market or only uses up its id.
    bool answered = true;
    // Each placed order uses up one from the unanswered count. Unless unanswered_orders_placed is
    // set, the order stops here with only its id consumed. Otherwise it goes on silently to the
    // market.
    if (faults_.unanswered_orders > 0) {
        --faults_.unanswered_orders;
        if (!faults_.unanswered_orders_placed) return "unanswered";
        answered = false;
    }
    // On an unanswered order no error is sent; the refusal survives only in the journal outcome,
    // prefixed with "unanswered, ".
    const auto refused = [&](int error_code, std::string_view error_text) {
        if (answered) return refuse(s, id, error_code, error_text);
        return "unanswered, refused: " + std::to_string(error_code) + " " + std::string(error_text);
    };

    // Checks run in a fixed order: unsupported fields, transmit, what-if, contract, exchange,
    // action, size, type and price, tif, account. Only the first failure is reported.
    if (!m.unsupported.empty())
        return refused(code::ORDER_REJECTED, rejected("The simulator does not trade " + joined(m.unsupported)));
    if (!m.transmit)
        return refused(code::ORDER_REJECTED, rejected("The simulator does not keep untransmitted orders"));
    if (m.what_if) return refused(code::ORDER_REJECTED, rejected("The simulator does not preview orders"));
    const SymbolSpec* spec = find_contract(market_, m.contract);
    if (!spec) return refused(code::NO_SECURITY_DEFINITION, text::NO_SECURITY_DEFINITION);
    if (m.contract.exchange.empty())
        return refused(code::VALIDATION_ERROR,
                       "Error validating request.-'bO' : cause - The order has no destination exchange");

    OrderRequest request;
    request.symbol = spec->symbol;
    if (m.action == "BUY") {
        request.side = Side::Buy;
    } else if (m.action == "SELL" || m.action == "SSHORT") {
        request.side = Side::Sell;
    } else {
        return refused(code::VALIDATION_ERROR, "Error validating request.-'bP' : cause - Invalid action: " + m.action);
    }
    // A missing or zero size gets the ZERO_SIZE code. A negative or fractional size is a plain
    // rejection. Example: 10.5 differs from its floor 10.
    if (!m.total_quantity || *m.total_quantity == 0.0) return refused(code::ZERO_SIZE, text::ZERO_SIZE);
    if (*m.total_quantity < 0.0 || *m.total_quantity != std::floor(*m.total_quantity))
        return refused(code::ORDER_REJECTED, rejected("The simulator trades whole shares only"));
    request.quantity = *m.total_quantity;
    if (m.order_type == "MKT") {
        request.type = OrderType::Market;
    } else if (m.order_type == "LMT") {
        request.type = OrderType::Limit;
        // The negated comparison also refuses a NaN limit price.
        if (!m.lmt_price || !(*m.lmt_price > 0.0))
            return refused(code::ORDER_REJECTED, rejected("A limit order needs a positive limit price"));
        if (!on_tick(*m.lmt_price, spec->tick)) return refused(code::PRICE_OFF_TICK, text::PRICE_OFF_TICK);
        request.limit_price = *m.lmt_price;
    } else {
        return refused(code::ORDER_REJECTED, rejected("The simulator takes LMT and MKT orders only, not " + m.order_type));
    }
    // An empty tif means DAY. IOC goes to the market as a day order and is cut short after
    // placement below.
    const std::string tif = m.tif.empty() ? "DAY" : m.tif;
    if (tif == "DAY" || tif == "IOC") {
        request.tif = TimeInForce::Day;
    } else if (tif == "GTC") {
        request.tif = TimeInForce::Gtc;
    } else {
        return refused(code::ORDER_REJECTED, rejected("The simulator takes DAY, GTC and IOC orders only"));
    }

    const std::vector<std::string> accounts = tws_account_ids(market_);
    std::string account = m.account;
    // Without an account, a login that manages exactly one account uses it. With none or several,
    // the order is refused with ACCOUNT_REQUIRED.
    if (account.empty()) {
        if (accounts.size() != 1) return refused(code::ACCOUNT_REQUIRED, text::ACCOUNT_REQUIRED);
        account = accounts.front();
    }
    const auto market_account = market_account_id(market_, account);
    if (!market_account)
        return refused(code::ORDER_REJECTED, rejected("Account " + account + " is not managed by this login"));
    request.account = *market_account;

    // The record is created only after every check has passed, so refused orders leave an id
    // marked used but no record.
    TwsOrderRecord& record = book_.add_api_order(s.client_id, id);
    // Marks the session whose updates hears_of must suppress for this order.
    if (!answered) record.unanswered_on = s.id;
    record.action = m.action;
    record.tif = tif;
    record.order_ref = m.order_ref;
    record.outside_rth = m.outside_rth;
    // The market order carries the record's tag as its client order id.
    request.client_order_id = TwsOrderBook::tag_of(record);
    request.route = m.contract.exchange;

    // The market reports the new order (and any fill) through on_order
    // before this returns; those updates go to the client from there.
    const PlaceOutcome outcome = market_.place_order(request);
    // A market-side NotFound is answered as an unknown contract; any other failure becomes a
    // rejection carrying the market's message.
    if (!outcome.status) {
        const bool unknown = outcome.status.code() == Status::Code::NotFound;
        return refused(unknown ? code::NO_SECURITY_DEFINITION : code::ORDER_REJECTED,
                       unknown ? std::string(text::NO_SECURITY_DEFINITION) : rejected(outcome.status.message()));
    }
    // Immediate or cancel: whatever did not fill at once is cancelled.
    const Order* placed = market_.find_order(outcome.order_id);
    // Whatever part did not fill during place_order is cancelled at once. An order already final,
    // or one the market no longer finds, is left alone.
    if (tif == "IOC" && placed && !placed->is_final()) market_.cancel_order(placed->account, placed->id);
    return answered ? "placed" : "unanswered, placed";
}

// Order of outcomes: a silent drop under the fault, not found when there is no record or it never
// reached the market, not cancellable when final, otherwise a real cancel.
void TwsFront::cancel_order(Session& s, const CancelOrder& m) {
    const int id = m.order_id;
    // The fault: the cancel is taken and nothing ever answers it.
    if (faults_.cancel_never_confirms) return;
    TwsOrderRecord* record = book_.find(s.client_id, id);
    const Order* order = record && record->market_id != 0 ? market_.find_order(record->market_id) : nullptr;
    if (!order) {
        return send_error(s, id, code::CANCEL_NOT_FOUND,
                          "OrderId " + std::to_string(id) + " that needs to be cancelled is not found.");
    }
    if (order->is_final()) {
        return send_error(s, id, code::CANCEL_NOT_CANCELLABLE,
                          "OrderId " + std::to_string(id) + " that needs to be cancelled cannot be cancelled, state: " +
                              tws_status(*order) + ".");
    }
    // Set before the cancel so that on_order, which runs inside cancel_order, sends
    // ORDER_CANCELLED. completed_order_of later reads the same flag to call it "Cancelled by
    // Trader".
    record->cancel_requested = true;
    // The Cancelled status and the confirmation go out from on_order.
    market_.cancel_order(order->account, order->id);
}

void TwsFront::on_order(const Order& order) {
    TwsOrderRecord& record = book_.record_for(order);
    // Only a FILL that raised the filled quantity past what was already reported counts, so a
    // repeated report never counts shares twice.
    if (order.last_action == "FILL" && order.filled_quantity > record.reported_filled) {
        const double new_shares = order.filled_quantity - record.reported_filled;
        // Backs the latest fill's price out of the cumulative averages. Example: 100 reported at
        // 10.00, now 150 at an average of 10.10: (1515 - 1000) / 50 = 10.30, then rounded to six
        // decimals.
        record.last_fill_price =
            (order.average_price * order.filled_quantity - record.reported_average * record.reported_filled) / new_shares;
        record.last_fill_price = std::round(record.last_fill_price * 1e6) / 1e6;
        record.reported_filled = order.filled_quantity;
        record.reported_average = order.average_price;
    }
    // API clients hear of their own orders; a TWS-entered order only when
    // client 0 cancelled it.
    if (!record.from_api && !record.cancel_requested) return;
    for (Session* s : sessions_of_client(record.client_id)) {
        if (!hears_of(*s, record)) continue;
        // Working and Filled send the full open order and status. Cancelled sends status only,
        // plus the cancel error when a cancel was asked for. Rejected sends the rejection error
        // first, then the full state.
        switch (order.status) {
            case OrderStatus::Working:
            case OrderStatus::Filled:
                send_order_state(*s, order, record, true);
                break;
            case OrderStatus::Cancelled:
                send_order_state(*s, order, record, false);
                if (record.cancel_requested && s->phase == Phase::Ready)
                    send_error(*s, record.order_id, code::ORDER_CANCELLED, text::ORDER_CANCELLED);
                break;
            case OrderStatus::Rejected:
                send_error(*s, record.order_id, code::ORDER_REJECTED, rejected(order.reject_reason));
                if (s->phase == Phase::Ready) send_order_state(*s, order, record, true);
                break;
        }
    }
}

// Working orders of all accounts are sorted by market id so the listing comes out in placement
// order. all_clients false keeps only the session's own client. If the session drops mid-list, no
// end marker is sent.
void TwsFront::send_open_orders(Session& s, bool all_clients) {
    std::vector<const Order*> working;
    for (const AccountSpec& account : market_.accounts())
        for (const Order* order : market_.orders(account.id))
            if (!order->is_final()) working.push_back(order);
    std::sort(working.begin(), working.end(), [](const Order* a, const Order* b) { return a->id < b->id; });
    for (const Order* order : working) {
        const TwsOrderRecord& record = book_.record_for(*order);
        if (!all_clients && record.client_id != s.client_id) continue;
        send_order_state(s, *order, record, true);
        if (s.phase != Phase::Ready) return;
    }
    send(s, open_order_end());
}

// ---------------------------------------------------------------- positions

void TwsFront::send_positions(Session& s) {
    // Positions whose symbol the market no longer knows are skipped.
    for (const AccountSpec& account : market_.accounts()) {
        for (const Position& p : market_.positions(account.id)) {
            const SymbolSpec* spec = market_.find_symbol(p.symbol);
            if (!spec) continue;
            send(s, position_data({tws_account_id(account), contract_of(*spec), p.quantity, p.average_price}));
            if (s.phase != Phase::Ready) return;
        }
    }
    send(s, position_end());
    // Set only after the end marker, so on_position pushes only to sessions that finished a full
    // snapshot; a session dropped mid-snapshot is never marked.
    s.positions = true;
}

void TwsFront::on_position(const Position& p) {
    const SymbolSpec* spec = market_.find_symbol(p.symbol);
    if (!spec) return;
    // A flat position goes out with an average price of 0.
    const TwsPosition row{tws_account_id(market_, p.account), contract_of(*spec), p.quantity,
                          p.quantity == 0.0 ? 0.0 : p.average_price};
    for (auto& [id, s] : sessions_)
        if (s.phase == Phase::Ready && s.positions) send(s, position_data(row));
}

// ---------------------------------------------------------------- account summary and PnL

void TwsFront::request_account_summary(Session& s, const ReqAccountSummary& m) {
    // A session may hold two summaries. Asking again with an open req id replaces it and is not
    // counted. Example: with 1 and 2 open, 3 is refused and 2 is replaced.
    if (s.summaries.size() >= MAX_ACCOUNT_SUMMARIES && !s.summaries.count(m.req_id)) {
        return send_error(s, m.req_id, code::PROCESSING_ERROR,
                          "Error processing request.-'bd' : cause - Maximum number of account summary requests exceeded");
    }
    // Only the "All" group is known.
    if (m.group != "All") {
        return send_error(s, m.req_id, code::VALIDATION_ERROR,
                          "Error validating request.-'bd' : cause - Unknown account group " + m.group);
    }
    SummarySubscription& sub = s.summaries[m.req_id];
    // Resetting clears last_sent, so a repeated request gets every row again.
    sub = {};
    sub.tags = split_tags(m.tags);
    // Sets the first periodic refresh one summary interval from now.
    sub.next_refresh = Clock::now() + options_.tws_summary_interval;
    send_summary_rows(s, m.req_id, sub, false);
    if (s.phase == Phase::Ready) send(s, account_summary_end(m.req_id));
}

// Rows are keyed by account, tag and currency. With changed_only, only values that differ from the
// last ones sent go out, and each sent value is remembered before sending.
void TwsFront::send_summary_rows(Session& s, int req_id, SummarySubscription& sub, bool changed_only) {
    for (const SummaryRow& row : summary_rows(market_, sub.tags)) {
        std::string& last = sub.last_sent[row.account + "|" + row.tag + "|" + row.currency];
        if (changed_only && last == row.value) continue;
        last = row.value;
        send(s, account_summary(req_id, row.account, row.tag, row.value, row.currency));
        if (s.phase != Phase::Ready) return;
    }
}

void TwsFront::request_pnl(Session& s, const ReqPnl& m) {
    // The account is checked when the request arrives; an unknown one gets a validation error and
    // no subscription is stored.
    const auto account = market_account_id(market_, m.account);
    if (!account) {
        return send_error(s, m.req_id, code::VALIDATION_ERROR,
                          "Error validating request.-'cd' : cause - Invalid account code " + m.account);
    }
    // The first update goes out with the next tick, later ones at the
    // PnL interval.
    s.pnls[m.req_id] = {*account, Clock::now()};
}

// ---------------------------------------------------------------- contracts

void TwsFront::matching_symbols(Session& s, const ReqMatchingSymbols& m) {
    std::vector<TwsSymbolSample> samples;
    // An empty pattern sends an empty sample list without searching; otherwise the search returns
    // at most MAX_SYMBOL_SAMPLES entries.
    if (!m.pattern.empty())
        for (const SymbolSpec* spec : market_.search(m.pattern, MAX_SYMBOL_SAMPLES))
            samples.push_back(sample_of(*spec, faults_.non_ascii));
    send(s, symbol_samples(m.req_id, samples));
}

void TwsFront::contract_details(Session& s, const ReqContractData& m) {
    const SymbolSpec* spec = find_contract(market_, m.contract);
    if (!spec) return send_error(s, m.req_id, code::NO_SECURITY_DEFINITION, text::NO_SECURITY_DEFINITION);
    send(s, contract_data(s.version, m.req_id, details_of(*spec, market_.now_ms(), faults_.non_ascii)));
    // The end marker follows only if the details left the session Ready.
    if (s.phase == Phase::Ready) send(s, contract_data_end(m.req_id));
}

// ---------------------------------------------------------------- market data

bool TwsFront::serves_delayed(const Session& s) const {
    // Delayed data only where live data is not permitted and delayed was
    // asked for; with a live permission TWS serves live whatever the type.
    return faults_.no_live_data && (s.data_type == data_type::DELAYED || s.data_type == data_type::DELAYED_FROZEN);
}

// Quotes move only while the link is up and the quote farm is not marked down; both on_quote and
// resume_quotes wait on it.
bool TwsFront::quotes_flow() const { return link_up_ && !farms_down_.count(std::string(QUOTE_FARM)); }

// Counts market data lines over Ready sessions only, so lines of a session that is not Ready take
// no room.
std::size_t TwsFront::open_lines() const {
    std::size_t lines = 0;
    for (const auto& [id, s] : sessions_)
        if (s.phase == Phase::Ready) lines += s.lines.size();
    return lines;
}

// Each Ready session gets current bid, ask and last on every open line, without the close.
void TwsFront::resume_quotes() {
    if (!quotes_flow()) return;
    // Ticks come again, starting from where the market is now.
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        // Loops over a copy, so a change to s.lines while ticks are sent cannot disturb the loop.
        const std::map<int, std::string> lines = s.lines;
        for (const auto& [req_id, symbol] : lines)
            if (const Quote* quote = market_.quote(symbol)) send_quote_ticks(s, req_id, *quote, false);
    }
}

void TwsFront::request_market_data(Session& s, const ReqMktData& m) {
    const SymbolSpec* spec = find_contract(market_, m.contract);
    if (!spec) return send_error(s, m.req_id, code::NO_SECURITY_DEFINITION, text::NO_SECURITY_DEFINITION);
    // With no live permission, only a session that chose a delayed type is served.
    if (faults_.no_live_data && !serves_delayed(s)) {
        // The request is over: nothing follows it.
        return send_error(s, m.req_id, code::MARKET_DATA_NOT_SUBSCRIBED, text::MARKET_DATA_NOT_SUBSCRIBED);
    }
    // The login's lines are counted across every client (TWS's own
    // windows would count too); a line asked for again is not a new one.
    if (!s.lines.count(m.req_id) && open_lines() >= faults_.max_tickers)
        return send_error(s, m.req_id, code::MAX_TICKERS, text::MAX_TICKERS);
    s.lines[m.req_id] = spec->symbol;
    // 9c0001: the SMART components code TWS sends for US stocks; 3: both
    // snapshot kinds permitted.
    send(s, tick_req_params(m.req_id, spec->tick, "9c0001", 3));
    // The type is reported once per request, before any ticks.
    send(s, market_data_type(m.req_id, serves_delayed(s) ? data_type::DELAYED : data_type::LIVE));
    // With the link or the quote farm down the line is open but quiet.
    if (!quotes_flow()) return;
    if (const Quote* quote = market_.quote(spec->symbol)) send_quote_ticks(s, m.req_id, *quote, true);
}

void TwsFront::cancel_market_data(Session& s, const CancelMktData& m) {
    // Cancelling a req id the session never opened, or already closed, is answered with an error
    // that names the id.
    if (s.lines.erase(m.req_id) == 0) {
        send_error(s, m.req_id, code::NO_TICKER_ID, std::string(text::NO_TICKER_ID) + std::to_string(m.req_id));
    }
}

void TwsFront::send_quote_ticks(Session& s, int req_id, const Quote& quote, bool with_close) {
    // One check decides, for the whole call, between the live and delayed tick types.
    const bool delayed = serves_delayed(s);
    const auto price_tick = [&](int live, int late, double price, std::int64_t size, int attributes) {
        // No price yet: TWS's "no value" pair, -1 with size 0.
        const bool known = price > 0;
        send(s, tick_price(req_id, delayed ? late : live, known ? price : -1.0,
                           static_cast<double>(known ? size : 0), attributes));
    };
    price_tick(tick_type::BID, tick_type::DELAYED_BID, quote.bid, quote.bid_size, 1);
    price_tick(tick_type::ASK, tick_type::DELAYED_ASK, quote.ask, quote.ask_size, 1);
    // Bid and ask always go out, even as the no-value pair; last goes out only once there has been
    // a trade.
    if (quote.last > 0) price_tick(tick_type::LAST, tick_type::DELAYED_LAST, quote.last, quote.last_size, 0);
    // The previous close is sent only with the first ticks of a request.
    if (with_close && quote.previous_close > 0) {
        send(s, tick_price(req_id, delayed ? tick_type::DELAYED_CLOSE : tick_type::CLOSE, quote.previous_close,
                           0.0, 0));
    }
}

// Every Ready session line on the quoted symbol gets ticks, so two req ids on one symbol each
// receive a copy.
void TwsFront::on_quote(const Quote& quote) {
    if (!quotes_flow()) return;
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        for (const auto& [req_id, symbol] : s.lines) {
            if (symbol == quote.symbol) send_quote_ticks(s, req_id, quote, false);
        }
    }
}

}  // namespace quorvane::sim::tws
