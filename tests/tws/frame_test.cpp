// Cutting the byte stream into frames: partial reads, several frames per
// read, the length bound, and splitting payloads into fields.
#include "ibkr/tws/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_tws.h"
#include "ibkr/tws/wire.h"

namespace quorvane::tws {
namespace {

using testing_support::frame_of;

// Collects every complete payload the reader holds right now; the loop stops at the first next()
// that yields nothing, so a partial frame stays buffered for a later append.
std::vector<std::string> drain(FrameReader& reader) {
    std::vector<std::string> out;
    while (auto payload = reader.next()) out.push_back(*payload);
    return out;
}

// Feeding one byte at a time and draining after each byte checks that a payload appears only once
// its last byte is in, and that nothing is left over at the end.
TEST(FrameReader, FramesArrivingOneByteAtATime) {
    const std::string stream = frame_of({"9", "1", "42"}) + frame_of({"15", "1", "DU1"});
    FrameReader reader;
    std::vector<std::string> payloads;
    for (char c : stream) {
        reader.append(std::string_view(&c, 1));
        for (auto& p : drain(reader)) payloads.push_back(p);
    }
    // Payloads keep every field's NUL terminator: "9", "1", "42" become 2 + 2 + 3 = 7 bytes.
    EXPECT_EQ(payloads, (std::vector<std::string>{std::string("9\0" "1\0" "42\0", 7), std::string("15\0" "1\0" "DU1\0", 9)}));
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(FrameReader, SeveralFramesInOneRead) {
    std::string stream;
    for (int i = 0; i < 100; ++i) stream += frame_of({"9", "1", std::to_string(i)});
    // Five bytes are the 4-byte length plus one payload byte, so they must stay buffered rather
    // than be taken as a frame.
    stream += frame_of({"53", "1"}).substr(0, 5);  // the start of one more
    FrameReader reader;
    reader.append(stream);
    EXPECT_EQ(drain(reader).size(), 100u);
    EXPECT_EQ(reader.buffered(), 5u);
}

// The reader thread decodes each payload before it reads again: views of
// all frames of one read stay intact until the next append, which then
// reuses the consumed space.
TEST(FrameReader, ViewsStayValidUntilTheNextAppend) {
    FrameReader reader;
    // The third frame is 4 length bytes plus the 5-byte payload "53\0" "1\0"; its first 6 bytes
    // stop inside the payload, so only two frames are complete.
    reader.append(frame_of({"9", "1", "42"}) + frame_of({"15", "1", "DU1"}) + frame_of({"53", "1"}).substr(0, 6));
    const auto first = reader.next_view();
    const auto second = reader.next_view();
    ASSERT_TRUE(first && second);
    // The two earlier views are compared after this call, which checks that asking again does not
    // disturb them.
    EXPECT_FALSE(reader.next_view());
    EXPECT_EQ(*first, std::string_view("9\0" "1\0" "42\0", 7));
    EXPECT_EQ(*second, std::string_view("15\0" "1\0" "DU1\0", 9));
    EXPECT_EQ(reader.buffered(), 6u);
    // The remaining 3 bytes complete the third frame; the earlier views are not read after this
    // append, since it may reuse their space.
    reader.append(frame_of({"53", "1"}).substr(6));
    EXPECT_EQ(reader.next(), std::string("53\0" "1\0", 5));
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(FrameReader, EmptyPayloadIsAFrame) {
    FrameReader reader;
    reader.append(std::string("\0\0\0\0", 4));
    EXPECT_EQ(drain(reader), std::vector<std::string>{""});
}

TEST(FrameReader, LengthAboveTheLimitBreaksTheStreamForGood) {
    FrameReader reader;
    reader.append(frame_of({"9", "1", "1"}));
    // The header 0x01000000 is 16 MiB, so the limit this test assumes is 0x00FFFFFF.
    reader.append(std::string("\x01\x00\x00\x00" "abc", 7));  // 16 MiB: one byte above the limit
    reader.append(frame_of({"9", "1", "2"}));
    // Only the frame before the bad header comes out; the well-formed frame appended after it
    // never does.
    EXPECT_EQ(drain(reader).size(), 1u);
    EXPECT_EQ(reader.broken_length(), MAX_FRAME_LENGTH + 1);
    reader.append(frame_of({"9", "1", "3"}));
    // Fresh, valid bytes after the break still produce nothing: once broken, the reader stays
    // broken.
    EXPECT_FALSE(reader.next());
}

TEST(FrameReader, LengthAtTheLimitWaitsForItsBytes) {
    FrameReader reader;
    // 0x00FFFFFF is exactly the limit, so the reader keeps the 3 bytes and waits for the rest
    // instead of breaking.
    reader.append(std::string("\x00\xFF\xFF\xFF" "abc", 7));
    EXPECT_EQ(reader.buffered(), 7u);
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.broken_length());
}

TEST(SplitFields, FieldsEmptyFieldsAndTheFinalNul) {
    // Seven bytes give four fields, the third empty; the empty input gives no field, a lone NUL
    // gives one empty field, and a payload without a final NUL is refused.
    EXPECT_EQ(split_fields(std::string("4\0" "2\0" "\0" "x\0", 7)),
              (std::vector<std::string_view>{"4", "2", "", "x"}));
    EXPECT_EQ(split_fields(""), std::vector<std::string_view>{});
    EXPECT_EQ(split_fields(std::string("\0", 1)), std::vector<std::string_view>{""});
    EXPECT_FALSE(split_fields(std::string("4\0" "2", 3)));
}

// A frame of NUL bytes would otherwise become one view per byte.
TEST(SplitFields, AtMostMaxFieldsPerMessage) {
    struct Case {
        std::size_t fields;
        bool split;
    };
    for (const Case c : {Case{MAX_FIELDS - 1, true}, Case{MAX_FIELDS, true}, Case{MAX_FIELDS + 1, false},
                         Case{MAX_FRAME_LENGTH, false}}) {
        // A payload of n NULs is n empty fields, the cheapest way to reach the field limit; the
        // MAX_FRAME_LENGTH case is the largest frame the reader accepts.
        const std::string payload(c.fields, '\0');
        const auto fields = split_fields(payload);
        EXPECT_EQ(fields.has_value(), c.split) << c.fields;
        if (fields) {
            EXPECT_EQ(fields->size(), c.fields);
        } else {
            // The failure text quotes the limit as 100000.
            EXPECT_EQ(split_failure(payload), "message has more than 100000 fields");
        }
    }
    EXPECT_EQ(split_failure(std::string("4\0" "2", 3)), "message does not end with a NUL");
}

TEST(FramePayload, BigEndianLength) {
    const std::string payload(300, 'a');
    const std::string frame = frame_payload(payload);
    // 300 is 0x012C, so the big-endian prefix is 00 00 01 2C, and read_length must read back the
    // same number.
    EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x00\x01\x2C", 4));
    EXPECT_EQ(read_length(frame), 300u);
}

}  // namespace
}  // namespace quorvane::tws
