// Short locates: a request is Pending until the locate desk answers (after
// the configured delay) with a priced offer (Quoted); the trader accepts or
// declines it, or it expires. Accepted shares may then be shorted.
#include <algorithm>
#include <cmath>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim {
namespace {

// Shares the locate desk can find at most, per request.
constexpr std::int64_t EASY_TO_BORROW_SUPPLY = 1'000'000;
constexpr std::int64_t HARD_TO_BORROW_SUPPLY = 20'000;

// Rounds to whole cents, so 8000.004 becomes 8000.00.
double round_cents(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

// Account, symbol, size and desk are all checked before an id is taken, so a failed request uses
// no id. Nothing is priced here; the offer comes later from advance().
LocateOutcome Market::request_locate(std::string_view account, std::string_view symbol, std::int64_t quantity,
                                     std::string_view destination) {
    if (!find_account(account)) return {Status::not_found("Unknown account " + std::string(account))};
    if (!find_symbol(symbol)) return {Status::not_found("Unknown symbol " + std::string(symbol))};
    // The upper bound is the same 10,000,000 cap that market.cpp applies to order quantity.
    if (quantity <= 0 || quantity > 10'000'000) return {Status::invalid("Locate quantity must be between 1 and 10000000")};
    std::string desk(destination);
    // An empty destination falls back to the first configured desk; with no desks configured, the
    // empty name fails the lookup below and is rejected.
    if (desk.empty() && !config_.locate_destinations.empty()) desk = config_.locate_destinations.front();
    const auto& desks = config_.locate_destinations;
    if (std::find(desks.begin(), desks.end(), desk) == desks.end())
        return {Status::invalid("Unknown locate destination " + desk)};

    const std::int64_t now = now_ms();
    ShortLocate locate;
    locate.id = next_locate_id_++;
    locate.account = std::string(account);
    locate.symbol = std::string(symbol);
    locate.destination = desk;
    locate.requested_quantity = quantity;
    locate.created_ms = now;
    locate.modified_ms = now;
    // Points into the stored map entry, so listeners see the stored copy rather than the local
    // one.
    const ShortLocate& stored = locates_.emplace(locate.id, locate).first->second;
    notify([&](MarketListener& l) { l.on_locate(stored); });
    return {Status::ok(), stored.id};
}

// Must be called regularly for locates to move on: it is where Pending turns into Quoted once
// locate_quote_delay_ms has passed, and where Quoted offers past expires_ms are published as
// Expired. Each change notifies listeners once.
void Market::advance() {
    const std::int64_t now = now_ms();
    for (auto& [id, locate] : locates_) {
        if (locate.status == LocateStatus::Pending && now >= locate.created_ms + config_.locate_quote_delay_ms) {
            const SymbolSpec* spec = find_symbol(locate.symbol);
            const std::int64_t supply = spec->easy_to_borrow ? EASY_TO_BORROW_SUPPLY : HARD_TO_BORROW_SUPPLY;
            // The offer is the request capped by supply; 30,000 hard-to-borrow shares requested
            // gives 20,000 offered.
            locate.offered_quantity = std::min(locate.requested_quantity, supply);
            locate.modified_ms = now;
            if (locate.offered_quantity <= 0) {
                locate.status = LocateStatus::Failed;
                locate.reason = "No shares available";
            } else {
                const double mark = quote(locate.symbol)->mark();
                // Easy-to-borrow shares cost a flat 0.01 each; otherwise the price is 0.2% of the
                // mark rounded to four decimals, with a 0.05 floor. Mark 200 gives 0.40, and
                // 20,000 shares cost 8000.00; mark 20 gives 0.04, which the floor raises to 0.05.
                locate.price_per_share =
                    spec->easy_to_borrow ? 0.01 : std::max(0.05, std::round(mark * 0.002 * 10000.0) / 10000.0);
                locate.total_cost = round_cents(locate.price_per_share * static_cast<double>(locate.offered_quantity));
                locate.status = LocateStatus::Quoted;
                locate.quoted_ms = now;
                // The offer's lifetime is counted from the quote time, not the request time.
                locate.expires_ms = now + config_.locate_offer_ttl_ms;
            }
            notify([&](MarketListener& l) { l.on_locate(locate); });
        } else if (locate.status == LocateStatus::Quoted && now >= locate.expires_ms) {
            locate.status = LocateStatus::Expired;
            locate.modified_ms = now;
            notify([&](MarketListener& l) { l.on_locate(locate); });
        }
    }
}

Status Market::accept_locate(std::string_view account, std::uint64_t locate_id) {
    auto it = locates_.find(locate_id);
    if (it == locates_.end() || it->second.account != account)
        return Status::not_found("Unknown locate " + std::to_string(locate_id));
    ShortLocate& locate = it->second;
    const std::int64_t now = now_ms();
    // Expiry is checked here as well, so an offer past expires_ms cannot be accepted even if
    // advance() has not run since it lapsed.
    if (locate.status == LocateStatus::Quoted && now >= locate.expires_ms) {
        locate.status = LocateStatus::Expired;
        locate.modified_ms = now;
        notify([&](MarketListener& l) { l.on_locate(locate); });
    }
    if (locate.status != LocateStatus::Quoted)
        return Status::conflict("Locate " + std::to_string(locate_id) + " is " + std::string(to_string(locate.status)) +
                                ", not Quoted");
    // total_cost covers the whole offered quantity and is charged whether or not every share is
    // later used.
    locate.status = LocateStatus::Accepted;
    locate.modified_ms = now;
    // The borrow fee is paid at once, out of cash.
    charge_cash(account, locate.total_cost);
    notify([&](MarketListener& l) { l.on_locate(locate); });
    notify([&](MarketListener& l) { l.on_account(locate.account); });
    return Status::ok();
}

Status Market::decline_locate(std::string_view account, std::uint64_t locate_id) {
    auto it = locates_.find(locate_id);
    if (it == locates_.end() || it->second.account != account)
        return Status::not_found("Unknown locate " + std::to_string(locate_id));
    ShortLocate& locate = it->second;
    // Only Pending or Quoted requests can be declined; any other status, such as Accepted or
    // Expired, returns conflict.
    if (locate.status != LocateStatus::Pending && locate.status != LocateStatus::Quoted)
        return Status::conflict("Locate " + std::to_string(locate_id) + " is " + std::string(to_string(locate.status)) +
                                ", nothing to decline");
    locate.status = LocateStatus::Declined;
    locate.modified_ms = now_ms();
    notify([&](MarketListener& l) { l.on_locate(locate); });
    return Status::ok();
}

const ShortLocate* Market::find_locate(std::uint64_t locate_id) const {
    auto it = locates_.find(locate_id);
    return it == locates_.end() ? nullptr : &it->second;
}

std::vector<const ShortLocate*> Market::locates(std::string_view account) const {
    std::vector<const ShortLocate*> out;
    for (const auto& [id, locate] : locates_)
        if (locate.account == account) out.push_back(&locate);
    return out;
}

// Sums the unused shares of every Accepted locate for the pair, so accepted offers of 20,000 and
// 5,000, with 3,000 already used, give 22,000.
std::int64_t Market::locate_shares_available(std::string_view account, std::string_view symbol) const {
    std::int64_t shares = 0;
    for (const auto& [id, locate] : locates_)
        if (locate.account == account && locate.symbol == symbol && locate.status == LocateStatus::Accepted)
            shares += locate.offered_quantity - locate.used_quantity;
    return shares;
}

// Draws shares from accepted locates in locates_ iteration order, using up each one before moving
// to the next; fill() calls it when a sell opens a hard-to-borrow short.
void Market::use_locate_shares(std::string_view account, std::string_view symbol, std::int64_t shares) {
    for (auto& [id, locate] : locates_) {
        if (shares <= 0) break;
        if (locate.account != account || locate.symbol != symbol || locate.status != LocateStatus::Accepted) continue;
        const std::int64_t take = std::min(shares, locate.offered_quantity - locate.used_quantity);
        locate.used_quantity += take;
        shares -= take;
    }
}

}  // namespace quorvane::sim
