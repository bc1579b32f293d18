// Splitting push frames: length prefixes, plain "|" pieces, tracking ids,
// and messages spread over several frames.
#include "dxtrade/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::dxtrade {
namespace {

const std::string UUID = "a1b2c3d4-E5F6-4789-9abc-def012345678";

// Account ids of Quotes messages, or the type of anything else: enough to
// see which messages came through and in what order.
std::vector<std::string> summary(const FrameParse& parse) {
    std::vector<std::string> out;
    for (const DxTradeMessage& m : parse.messages) {
        if (m.is<DxTradeMessage::Quotes>()) {
            std::string symbols = "Q";
            for (const PriceQuote& q : m.as<DxTradeMessage::Quotes>().quotes) symbols += ":" + q.symbol;
            out.push_back(symbols);
        } else if (m.is<DxTradeMessage::Unknown>()) {
            out.push_back("U:" + m.as<DxTradeMessage::Unknown>().type);
        } else {
            out.push_back("other");
        }
    }
    return out;
}

std::string quote(const std::string& symbol) {
    return R"({"type":"QUOTE","body":[{"symbol":")" + symbol + R"(","bid":1.5}]})";
}

// Length prefix in UTF-16 units, computed independently of the reader.
std::string prefixed(const std::string& message) {
    std::u16string units;
    for (std::size_t i = 0; i < message.size();) {
        auto c = static_cast<unsigned char>(message[i]);
        std::size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += width == 4 ? u"xx" : u"x";
        i += width;
    }
    return std::to_string(units.size()) + "|" + message;
}

struct FrameCase {
    const char* name;
    std::string frame;
    std::optional<std::string> tracking_id;
    std::vector<std::string> messages;
};

class FrameCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCases, Decodes) {
    const FrameCase& c = GetParam();
    FrameParse parse = parse_atmosphere_frame(c.frame);
    EXPECT_EQ(parse.tracking_id, c.tracking_id);
    EXPECT_EQ(summary(parse), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameCases,
    ::testing::Values(
        // The handshake: whatever its length says, the UUID comes through.
        FrameCase{"HandshakeWrongLength", "58|" + UUID + "|1734567890123|X|", UUID, {}},
        FrameCase{"HandshakeShortLength", "5|" + UUID + "|1734567890123|X|", UUID, {}},
        FrameCase{"HandshakeRightLength", prefixed(UUID + "|1734567890123|X|"), UUID, {}},
        FrameCase{"OnlyFirstTrackingId", UUID + "|" + "00000000-0000-0000-0000-000000000000", UUID,
                  {}},
        FrameCase{"OneEnvelope", prefixed(quote("AAPL")), std::nullopt, {"Q:AAPL"}},
        FrameCase{"PlainEnvelopeWithWrongLength", "999|" + quote("AAPL"), std::nullopt, {"Q:AAPL"}},
        FrameCase{"Batched", prefixed(quote("A")) + prefixed(quote("B")) + prefixed(quote("C")),
                  std::nullopt, {"Q:A", "Q:B", "Q:C"}},
        FrameCase{"BarInsideString", prefixed(quote("BRK|B")), std::nullopt, {"Q:BRK|B"}},
        FrameCase{"BarInsideUnprefixedStringIsLost", quote("BRK|B"), std::nullopt, {}},
        FrameCase{"GarbagePiecesDropped", "X|   |12|{not json|" + quote("A"), std::nullopt, {"Q:A"}},
        FrameCase{"ArrayEnvelope", R"(["ACCOUNT_SWITCHED"])", std::nullopt, {"other"}},
        FrameCase{"LowerCaseTypeIsUnknown", prefixed(R"({"type":"quote","body":[]})"), std::nullopt,
                  {"U:quote"}},
        FrameCase{"UnitsCountAccentAsOne", prefixed(quote("caf\xC3\xA9")) + prefixed(quote("B")),
                  std::nullopt, {"Q:caf\xC3\xA9", "Q:B"}},
        FrameCase{"UnitsCountEmojiAsTwo", prefixed(quote("\xF0\x9F\x9A\x80|")) + prefixed(quote("B")),
                  std::nullopt, {"Q:\xF0\x9F\x9A\x80|", "Q:B"}},
        FrameCase{"Empty", "", std::nullopt, {}},
        FrameCase{"OnlyBars", "|||", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, LengthCountedInBytesIsNotTrusted) {
    // "é" is 2 bytes but 1 unit: a byte count overshoots by one and lands
    // inside the next prefix, so the frame falls back to the plain split,
    // where the first envelope runs into the next length and is lost.
    std::string first = quote("caf\xC3\xA9");
    std::string frame = std::to_string(first.size()) + "|" + first + prefixed(quote("B"));
    EXPECT_EQ(summary(parse_atmosphere_frame(frame)), (std::vector<std::string>{"Q:B"}));
}

TEST(Frame, EnvelopeRules) {
    struct Case {
        std::string piece;
        bool accepted;
    };
    std::vector<Case> cases = {
        {R"({"type":"X","type":"Y"})", false},
        {R"({"type":"X","body":1,"body":2})", false},
        {R"({"type":"X","other":1,"other":2})", true},  // unknown members may repeat
        {R"({"body":1})", false},
        {R"({"type":5})", false},
        {R"({"type":"X"} trailing)", false},
        {R"({"type":"X"}   )", true},
        {R"([])", false},
        {R"(["X",null,"acc"])", true},
        {R"(["X",null,"acc",4])", false},
        {R"("X")", false},
        {std::string(200, '[') + std::string(200, ']'), false},
        {"{\"type\":\"X\",\"body\":\"\xFF\"}", false},
        {R"({"type":"X","body":1e400})", false},
    };
    for (const Case& c : cases) {
        auto parse = parse_atmosphere_frame(c.piece);
        EXPECT_EQ(parse.messages.size(), c.accepted ? 1u : 0u) << c.piece;
    }
}

TEST(Frame, HandshakeHeartbeatInterval) {
    using std::chrono::milliseconds;
    struct Case {
        std::string frame;
        std::optional<milliseconds> interval;
    };
    std::vector<Case> cases = {
        {prefixed(UUID + "|60000|X|"), milliseconds{60000}},
        {UUID + "|60000|X|", milliseconds{60000}},  // unprefixed: "60000|" is no length
        {prefixed(UUID + "|0|X|"), milliseconds{0}},  // announced as none; the reader decides
        {UUID + "||45000|X|", milliseconds{45000}},   // empty pieces do not count
        // A server time in the field (older servers) is too long for an interval.
        {prefixed(UUID + "|1734567890123|X|"), std::nullopt},
        {UUID + "|X|60000|", std::nullopt},  // only the field right after the id
        {"60000|" + UUID + "|X|", std::nullopt},
        {"12|60000|X|", std::nullopt},  // no tracking id
        {prefixed(quote("A")), std::nullopt},
    };
    for (const Case& c : cases) {
        FrameParse parse = parse_atmosphere_frame(c.frame);
        EXPECT_EQ(parse.heartbeat_interval, c.interval) << c.frame;
    }
}

TEST(FrameReader, CompletesMessageSplitOverFrames) {
    std::string stream = prefixed(quote("A")) + prefixed(quote("B|C"));
    // Every cut point, including inside the length digits and right after "|".
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        PushFrameReader reader;
        auto first = reader.read(std::string_view(stream).substr(0, cut));
        auto second = reader.read(std::string_view(stream).substr(cut));
        std::vector<std::string> all = summary(first);
        for (auto& s : summary(second)) all.push_back(s);
        EXPECT_EQ(all, (std::vector<std::string>{"Q:A", "Q:B|C"})) << "cut at " << cut;
        EXPECT_TRUE(reader.pending().empty());
    }
}

TEST(FrameReader, CompletesMessageOverThreeFrames) {
    std::string message = prefixed(quote("\xF0\x9F\x9A\x80")) ;
    PushFrameReader reader;
    EXPECT_TRUE(reader.read(message.substr(0, 1)).messages.empty());       // inside the digits
    EXPECT_TRUE(reader.read(message.substr(1, 20)).messages.empty());
    auto last = reader.read(message.substr(21) + prefixed(quote("B")));
    EXPECT_EQ(summary(last), (std::vector<std::string>{"Q:\xF0\x9F\x9A\x80", "Q:B"}));
    EXPECT_TRUE(reader.pending().empty());
}

TEST(FrameReader, UnprefixedFramesPassStraightThrough) {
    PushFrameReader reader;
    auto handshake = reader.read(UUID + "|1734567890123|X|");
    EXPECT_EQ(handshake.tracking_id, UUID);
    EXPECT_TRUE(reader.read("X").messages.empty());
    EXPECT_EQ(summary(reader.read(prefixed(quote("A")))), (std::vector<std::string>{"Q:A"}));
    EXPECT_TRUE(reader.pending().empty());
}

TEST(FrameReader, HandshakeHeartbeatIntervalIsNotTakenForALength) {
    // "<uuid>|60000|X|" without a length prefix: "60000|" looks like a
    // prefix, but "X|" cannot start a message, so nothing is held back and
    // the first burst that follows in plain frames comes through at once.
    PushFrameReader reader;
    auto handshake = reader.read(UUID + "|60000|X|");
    EXPECT_EQ(handshake.tracking_id, UUID);
    EXPECT_TRUE(reader.pending().empty());
    auto accounts = reader.read(R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":1}]}})");
    ASSERT_EQ(accounts.messages.size(), 1u);
    EXPECT_TRUE(accounts.messages[0].is<DxTradeMessage::Accounts>());
    EXPECT_EQ(summary(reader.read(quote("A"))), (std::vector<std::string>{"Q:A"}));
    EXPECT_TRUE(reader.pending().empty());
}

TEST(FrameReader, PrefixedHandshakeSplitOverFramesStillWaits) {
    std::string stream = prefixed(UUID + "|60000|X|") + prefixed(quote("A"));
    // Cuts inside the tracking id, right after the length's "|", and at
    // the bar that ends the tracking id.
    for (std::size_t cut : {std::size_t{3}, std::size_t{4}, std::size_t{10}, std::size_t{40}}) {
        PushFrameReader reader;
        auto first = reader.read(std::string_view(stream).substr(0, cut));
        auto second = reader.read(std::string_view(stream).substr(cut));
        std::optional<std::string> id = first.tracking_id ? first.tracking_id : second.tracking_id;
        EXPECT_EQ(id, UUID) << "cut at " << cut;
        auto interval = first.tracking_id ? first.heartbeat_interval : second.heartbeat_interval;
        EXPECT_EQ(interval, std::chrono::milliseconds{60000}) << "cut at " << cut;
        std::vector<std::string> all = summary(first);
        for (auto& s : summary(second)) all.push_back(s);
        EXPECT_EQ(all, (std::vector<std::string>{"Q:A"})) << "cut at " << cut;
        EXPECT_TRUE(reader.pending().empty());
    }
}

TEST(FrameReader, HugeLengthFallsBackInsteadOfWaiting) {
    PushFrameReader reader;
    auto parse = reader.read("999999999|" + quote("A"));
    EXPECT_EQ(summary(parse), (std::vector<std::string>{"Q:A"}));
    EXPECT_TRUE(reader.pending().empty());
}

}  // namespace
}  // namespace quorvane::dxtrade
