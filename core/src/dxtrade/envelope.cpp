#include "dxtrade/envelope.h"

#include <vector>

#include <fmt/format.h>

#include "dxtrade/wire_read.h"

namespace quorvane::dxtrade {
namespace {

// Builds the parsed tree like the library's own DOM builder, and also notes
// keys given twice: at the envelope's top level for its three members, and
// anywhere inside the body.
class EnvelopeBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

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

    bool key(string_t& k) {
        auto& object = stack_.back()->get_ref<Json::object_t&>();
        auto [it, inserted] = object.try_emplace(k, nullptr);
        if (!inserted) {
            if (stack_.size() == 1) {
                if (k == "type" || k == "body" || k == "accountId") {
                    return fail(fmt::format("duplicate field `{}`", k));
                }
            } else if (in_body_ && !body_duplicate_) {
                body_duplicate_ = fmt::format("duplicate field `{}`", k);
            }
            it->second = nullptr;  // the later value wins in the tree
        }
        if (stack_.size() == 1) top_key_ = k;
        slot_ = &it->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view text = ex.what();
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
        return fail(std::string(text));
    }

    Json root;
    std::string error;
    std::optional<std::string> body_duplicate_;

private:
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    Json* put(Json&& value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json* parent = stack_.back();
        if (parent->is_array()) {
            auto& array = parent->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool open(Json::value_t kind) {
        if (stack_.size() >= MAX_JSON_DEPTH) return fail("recursion limit exceeded");
        if (stack_.size() == 1) {
            // A container directly inside the envelope: is it the body?
            in_body_ = root.is_object() ? top_key_ == "body" : root.size() == 1;
        }
        Json* value = put(Json(kind));
        stack_.push_back(value);
        return true;
    }

    bool close() {
        stack_.pop_back();
        if (stack_.size() <= 1) in_body_ = false;
        return true;
    }

    std::vector<Json*> stack_;
    Json* slot_ = nullptr;
    std::string top_key_;
    bool in_body_ = false;
};

Result<WsEnvelope> envelope_from_tree(Json& root) {
    WsEnvelope envelope;
    if (root.is_object()) {
        auto& object = root.get_ref<Json::object_t&>();
        auto type = object.find("type");
        if (type == object.end()) return Error::json("missing field `type`");
        if (!type->second.is_string()) {
            return Error::json(fmt::format("invalid type: {}, expected a string", describe_json(type->second)));
        }
        envelope.type = std::move(type->second.get_ref<std::string&>());
        if (auto body = object.find("body"); body != object.end()) envelope.body = std::move(body->second);
        if (auto id = object.find("accountId"); id != object.end()) envelope.account_id = std::move(id->second);
        return envelope;
    }
    if (root.is_array()) {
        auto& array = root.get_ref<Json::array_t&>();
        if (array.empty()) return Error::json("invalid length 0, expected struct WsEnvelope with 3 elements");
        if (array.size() > 3) {
            return Error::json(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
        }
        if (!array[0].is_string()) {
            return Error::json(fmt::format("invalid type: {}, expected a string", describe_json(array[0])));
        }
        envelope.type = std::move(array[0].get_ref<std::string&>());
        if (array.size() > 1) envelope.body = std::move(array[1]);
        if (array.size() > 2) envelope.account_id = std::move(array[2]);
        return envelope;
    }
    return Error::json(fmt::format("invalid type: {}, expected struct WsEnvelope", describe_json(root)));
}

}  // namespace

Result<WsEnvelope> parse_envelope(std::string_view text) {
    EnvelopeBuilder builder;
    try {
        const char* begin = text.data();
        bool ok = Json::sax_parse(begin, begin + text.size(), &builder);
        if (!ok) return Error::json(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    } catch (const std::exception& ex) {
        return Error::json(ex.what());
    }
    auto envelope = envelope_from_tree(builder.root);
    if (envelope.ok()) envelope->body_error = std::move(builder.body_duplicate_);
    return envelope;
}

}  // namespace quorvane::dxtrade
