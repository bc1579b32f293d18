/*
 * Parses one frame piece with a SAX handler that builds the JSON tree but never builds the outer
 * envelope. Each top-level member or array element goes straight into a slot: type, body and
 * account id in fields, anything else into a scratch value that is overwritten. The handler keeps
 * a stack of open containers, with nullptr standing for the envelope, and a slot_ that key() sets
 * before the value arrives. It also counts values against MAX_JSON_ELEMENTS and depth against
 * MAX_JSON_DEPTH. envelope_from then checks the shape that was seen and moves the slots into a
 * WsEnvelope.
 */
#include "dxtrade/envelope.h"

#include <vector>

#include <fmt/format.h>

#include "dxtrade/wire_read.h"
#include "quorvane/json.h"

namespace quorvane::dxtrade {
namespace {

// Builds the parsed tree like the library's own DOM builder, except that the
// envelope itself is not built: its type, body and account id go straight to
// their own slots and other top-level members are dropped. Notes keys given
// twice: a repeated "type", "body" or "accountId" fails the piece; one inside
// the body marks the body unreadable.
class EnvelopeBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Every value goes through put; a null return means a limit was hit, and returning false makes
    // sax_parse stop.
    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(Json(v)) != nullptr; }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)) != nullptr; }
    bool number_float(Json::number_float_t v, const string_t&) { return put(Json(v)) != nullptr; }
    bool string(string_t& v) { return put(Json(std::move(v))) != nullptr; }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // At depth one the key names an envelope member. Deeper, try_emplace adds a null placeholder
    // that put fills through slot_. A repeated key resets the old entry, and inside the body only
    // the first duplicate's name is recorded.
    bool key(string_t& k) {
        if (stack_.size() == 1) return envelope_key(k);
        auto& object = stack_.back()->get_ref<Json::object_t&>();
        auto [it, inserted] = object.try_emplace(k, nullptr);
        if (!inserted) {
            if (in_body_ && !body_duplicate) body_duplicate = fmt::format("duplicate field `{}`", k);
            it->second = nullptr;  // the later value wins in the tree
        }
        slot_ = &it->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view text = ex.what();
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
        return fail(std::string(text));
    }

    enum class Root { None, Object, Array, Scalar };
    Root root = Root::None;
    // Holds the piece when it is a bare scalar.
    Json scalar;             // the whole piece when it is no container
    // These slots are indexed 0 for type, 1 for body and 2 for accountId. This is both the
    // envelope_key mapping and the array element order.
    Json fields[3];          // type, body, accountId
    bool seen[3] = {false, false, false};
    // Counts every element of an array envelope, including those past the third, so that
    // envelope_from can reject the length.
    std::size_t elements = 0;  // of an array envelope
    std::string error;
    std::optional<std::string> body_duplicate;

private:
    // Only the first message is kept, and false is returned so callbacks can return it directly.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    bool envelope_key(const string_t& k) {
        // Index 3 covers every other key. Its value is written to spare_ and lost when the next
        // unknown key resets it.
        int field = k == "type" ? 0 : k == "body" ? 1 : k == "accountId" ? 2 : 3;
        // Records whether the next container opened at depth one is the body.
        body_next_ = field == 1;
        if (field == 3) {
            spare_ = nullptr;
            slot_ = &spare_;
            return true;
        }
        if (seen[field]) return fail(fmt::format("duplicate field `{}`", k));
        seen[field] = true;
        slot_ = &fields[field];
        return true;
    }

    Json* put(Json&& value) {
        // Every value and container counts, the envelope included.
        if (++count_ > MAX_JSON_ELEMENTS) {
            fail(fmt::format("more than {} JSON values", MAX_JSON_ELEMENTS));
            return nullptr;
        }
        // An empty stack means no container is open, so this value is the whole piece.
        if (stack_.empty()) {
            root = Root::Scalar;
            scalar = std::move(value);
            return &scalar;
        }
        Json* parent = stack_.back();
        // These are direct elements of an array envelope. For ["quote", {...}, 7] the elements
        // fill fields 0, 1 and 2, and a fourth element only lands in spare_.
        if (parent == nullptr && root == Root::Array) {
            std::size_t index = elements++;
            Json* target = &spare_;
            if (index < 3) {
                target = &fields[index];
                seen[index] = true;
            }
            *target = std::move(value);
            return target;
        }
        // Appending here is safe because the array's last element, possibly on the stack, is a
        // closed container by the time another value reaches this array.
        if (parent != nullptr && parent->is_array()) {
            auto& array = parent->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool open(Json::value_t kind) {
        if (stack_.size() >= MAX_JSON_DEPTH) return fail("recursion limit exceeded");
        // The outermost container is never built and only marks the depth.
        if (stack_.empty()) {
            ++count_;
            root = kind == Json::value_t::object ? Root::Object : Root::Array;
            stack_.push_back(nullptr);  // the envelope, never built
            return true;
        }
        if (stack_.size() == 1) {
            // A container directly inside the envelope: is it the body?
            in_body_ = root == Root::Object ? body_next_ : elements == 1;
        }
        Json* value = put(Json(kind));
        if (value == nullptr) return false;
        stack_.push_back(value);
        return true;
    }

    bool close() {
        stack_.pop_back();
        // Closing back to envelope level leaves the body.
        if (stack_.size() <= 1) in_body_ = false;
        return true;
    }

    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    Json spare_;  // unknown top-level members and array elements past the third
    bool body_next_ = false;
    bool in_body_ = false;
    std::size_t count_ = 0;  // values placed so far, the envelope included
};

// Checks run in order: a scalar piece, then the array length (1 to 3) or a missing "type" in an
// object, then the type's kind. Body and account id stay null when absent.
Result<WsEnvelope> envelope_from(EnvelopeBuilder& b) {
    using Root = EnvelopeBuilder::Root;
    if (b.root == Root::Scalar) {
        return Error::json(fmt::format("invalid type: {}, expected struct WsEnvelope", describe_json(b.scalar)));
    }
    if (b.root == Root::Array) {
        if (b.elements == 0) return Error::json("invalid length 0, expected struct WsEnvelope with 3 elements");
        if (b.elements > 3) {
            return Error::json(fmt::format("invalid length {}, expected fewer elements in array", b.elements));
        }
    } else if (!b.seen[0]) {
        return Error::json("missing field `type`");
    }
    // An array envelope always has element 0 here, so fields[0] has been set.
    if (!b.fields[0].is_string()) {
        return Error::json(fmt::format("invalid type: {}, expected a string", describe_json(b.fields[0])));
    }
    WsEnvelope envelope;
    envelope.type = std::move(b.fields[0].get_ref<std::string&>());
    envelope.body = std::move(b.fields[1]);
    envelope.account_id = std::move(b.fields[2]);
    envelope.body_error = std::move(b.body_duplicate);
    return envelope;
}

}  // namespace

// Anything the parser throws becomes a Json error carrying its what() text. A false return with no
// recorded message reads "invalid JSON".
Result<WsEnvelope> parse_envelope(std::string_view text) {
    EnvelopeBuilder builder;
    try {
        const char* begin = text.data();
        bool ok = Json::sax_parse(begin, begin + text.size(), &builder);
        if (!ok) return Error::json(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    } catch (const std::exception& ex) {
        return Error::json(ex.what());
    }
    return envelope_from(builder);
}

}  // namespace quorvane::dxtrade
