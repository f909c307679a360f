/*
 * Checks the packing of the frame identifier in both directions against one table of values worked
 * out by hand. The table feeds the encoding and the decoding test, so a mistake made the same way
 * in both directions still shows in the first. A last test passes fields that are too wide.
 */
#include "vlinkframe.h"

#include <gtest/gtest.h>

namespace {

struct IdCase {
    const char* what;
    VLinkId fields;
    uint32_t id;  // worked out by hand from the identifier table
};

// The layout the rows follow: bit 0 response requested, destination from bit 1, bit 8 response,
// source from bit 9, subkind from bit 16, kind from bit 21, and bit 28 set in every row.
// Destination 20 with a response requested gives 20 * 2 + 1 = 0x29.
const IdCase idCases[] = {
    { "own announce", { 0, 0, 0, 127, false, false }, 0x100000FE },
    { "command group 5 to motor 20", { 8, 5, 0, 20, false, true }, 0x11050029 },
    { "reply of motor 20", { 8, 5, 20, 0, true, false }, 0x11052900 },
    { "status poll broadcast", { 1, 11, 0, 127, false, false }, 0x102B00FE },
    { "transfer start from master 3 to 125", { 7, 0, 3, 125, false, true }, 0x10E006FB },
    { "every field at its top", { 31, 31, 127, 127, true, true }, 0x13FFFFFF },
    { "every field zero", { 0, 0, 0, 0, false, false }, 0x10000000 },
    { "kind 16 subkind 1 from 64 to 1", { 16, 1, 64, 1, false, false }, 0x12018002 },
};

TEST(VLinkId, EncodesEveryFieldInItsBits)
{
    for (const IdCase& c : idCases)
        EXPECT_EQ(vlink_make_id(c.fields), c.id) << c.what;
}

TEST(VLinkId, DecodesWhatItEncodes)
{
    for (const IdCase& c : idCases) {
        // Bits 26 to 28 belong to the framing around the fields.
        for (uint32_t framing : { 0u, 1u << 26, 1u << 28 }) {
            const VLinkId f = vlink_split_id((c.id & ~VLinkSentMarkBit) | framing);
            EXPECT_EQ(f.kind, c.fields.kind) << c.what;
            EXPECT_EQ(f.subkind, c.fields.subkind) << c.what;
            EXPECT_EQ(f.source, c.fields.source) << c.what;
            EXPECT_EQ(f.destination, c.fields.destination) << c.what;
            EXPECT_EQ(f.response, c.fields.response) << c.what;
            EXPECT_EQ(f.responseRequested, c.fields.responseRequested) << c.what;
        }
    }
}

TEST(VLinkId, OnlyTheLowSevenAddressBitsGoIntoTheIdentifier)
{
    // A channel-1 address carries bit 7; a field too wide must not spill into its neighbour.
    EXPECT_EQ(vlink_make_id({ 8, 5, 0x80, 0x94, false, true }), vlink_make_id({ 8, 5, 0, 20, false, true }));
    // 33 and 40 keep their low five bits: 33 - 32 = 1 and 40 - 32 = 8.
    EXPECT_EQ(vlink_make_id({ 33, 40, 0, 0, false, false }), vlink_make_id({ 1, 8, 0, 0, false, false }));
}

} // namespace
