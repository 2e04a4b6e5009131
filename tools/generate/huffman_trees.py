#!/usr/bin/env python3
"""Writes the Layer III Huffman decoding trees, and lookup tables over them, as C++ source.

Usage: huffman_trees.py CODE_LIST OUTPUT

CODE_LIST holds the code words of ISO/IEC 11172-3 Annex B, Table 3-B.7, one a line:
"TABLE x y CODEWORD" for the big-value tables and "A|B v w x y CODEWORD" for the
count1 tables. Each tree is written in pre-order with the 0-branch first: a leaf is
its value (x * 16 + y, or v * 8 + w * 4 + x * 2 + y), an inner node is -k where k is
the number of entries of its 0-branch subtree.

Each tree also gets a lookup table indexed by the next LOOKUP_BITS bits of the stream
(the decoder's HUFF_LOOKUP_BITS). An entry for a code word of that many bits or
fewer holds in bits 0-5 the bits the entry takes from the stream: the code word and its
sign bits (one per value that is not 0). A shift by the entry itself then steps past
them, the processor taking only those bits of a shift count. Bits 8-15 hold its leaf and bits 16-20 its
length; for the big-value tables also bits 22-26 where the second value's sign bit lies
(the length plus one if the first value is not 0) and bits 28-29 the number of values of
15, each of which takes linbits escape bits as well. Bits 21 and 27 stay 0, so that the
entry shifted down to a sign bit's place is again a shift count. A longer code word gets 0x80000000 +
index: the tree walk goes on at entry index of the tree once the lookup's bits are used.
"""

import sys

# Bits a lookup takes at once: codes up to this long are read in one step.
LOOKUP_BITS = 8
INNER = 0x80000000

# Tables that own a tree; the others share one or have none.
TREE_TABLES = [1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24]
# ht[table_select] = (tree, linbits).
HT = [
    ("tab0", 0), ("tab1", 0), ("tab2", 0), ("tab3", 0),
    ("tab0", 0), ("tab5", 0), ("tab6", 0), ("tab7", 0),
    ("tab8", 0), ("tab9", 0), ("tab10", 0), ("tab11", 0),
    ("tab12", 0), ("tab13", 0), ("tab0", 0), ("tab15", 0),
    ("tab16", 1), ("tab16", 2), ("tab16", 3), ("tab16", 4),
    ("tab16", 6), ("tab16", 8), ("tab16", 10), ("tab16", 13),
    ("tab24", 4), ("tab24", 5), ("tab24", 6), ("tab24", 7),
    ("tab24", 8), ("tab24", 9), ("tab24", 11), ("tab24", 13),
]


def read_codes(path):
    codes = {}
    with open(path, encoding="ascii") as source:
        for number, line in enumerate(source, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] in ("A", "B"):
                v, w, x, y = (int(f) for f in fields[1:5])
                name = "tab_c%d" % "AB".index(fields[0])
                value, word = v * 8 + w * 4 + x * 2 + y, fields[5]
            else:
                x, y = int(fields[1]), int(fields[2])
                name, value, word = "tab%d" % int(fields[0]), x * 16 + y, fields[3]
            if set(word) - {"0", "1"}:
                sys.exit("%s:%d: bad code word %r" % (path, number, word))
            codes.setdefault(name, []).append((word, value))
    return codes


def build_tree(name, words):
    """Prefix tree as nested [zero, one] lists with int leaves; checks it is complete."""
    root = [None, None]
    for word, value in words:
        node = root
        for bit in word[:-1]:
            child = node[int(bit)]
            if child is None:
                child = node[int(bit)] = [None, None]
            elif not isinstance(child, list):
                sys.exit("%s: code word %s extends another code word" % (name, word))
            node = child
        if node[int(word[-1])] is not None:
            sys.exit("%s: code word %s is a prefix or a duplicate" % (name, word))
        node[int(word[-1])] = value
    check_complete(name, root)
    return root


def check_complete(name, node):
    for child in node:
        if child is None:
            sys.exit("%s: the code is not complete" % name)
        if isinstance(child, list):
            check_complete(name, child)


def pre_order(node):
    if not isinstance(node, list):
        return [node]
    zero, one = pre_order(node[0]), pre_order(node[1])
    return [-len(zero)] + zero + one


def lookup_table(entries, count1):
    """The lookup over a pre-order tree."""
    bits = LOOKUP_BITS
    table = []
    for prefix in range(1 << bits):
        at, used = 0, 0
        while entries[at] < 0 and used < bits:
            bit = prefix >> (bits - 1 - used) & 1
            at += 1 - entries[at] if bit else 1
            used += 1
        leaf = entries[at]
        if leaf < 0:
            table.append(INNER + at)
        elif count1:
            table.append(used << 16 | leaf << 8 | used + bin(leaf).count("1"))
        else:
            x, y = leaf >> 4, leaf & 15
            second_sign = used + (x != 0)
            total = second_sign + (y != 0)
            escapes = (x == 15) + (y == 15)
            table.append(escapes << 28 | second_sign << 22 | used << 16 | leaf << 8 | total)
    return table


def format_array(name, entries, kind="int16_t", form="%d,", per_row=16):
    lines = ["const %s %s[%d] = {" % (kind, name, len(entries))]
    row = []
    for entry in entries:
        row.append(form % entry)
        if len(row) == per_row:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: huffman_trees.py CODE_LIST OUTPUT")
    codes = read_codes(sys.argv[1])
    expected = ["tab%d" % t for t in TREE_TABLES] + ["tab_c0", "tab_c1"]
    if sorted(codes) != sorted(expected):
        sys.exit("unexpected tables: %s" % ", ".join(sorted(codes)))

    trees = {"tab0": [0]}
    for name in expected:
        trees[name] = pre_order(build_tree(name, codes[name]))
    arrays = []
    for name in ["tab0"] + expected:
        arrays.append(format_array(name, trees[name]))
        table = lookup_table(trees[name], name.startswith("tab_c"))
        arrays.append(format_array("lookup_" + name, table, "uint32_t", "0x%08x,", 8))

    def entry(tree, linbits):
        return "    {%d, %s, lookup_%s}," % (linbits, tree, tree)

    ht = "\n".join(entry(tree, linbits) for tree, linbits in HT)
    htc = "\n".join(entry(tree, 0) for tree in ["tab_c0", "tab_c1"])
    text = """\
// Generated by tools/generate/huffman_trees.py from the code words of ISO/IEC 11172-3
// Annex B, Table 3-B.7. Do not edit; run the generator instead.
//
// Pre-order trees, 0-branch first: an entry >= 0 is a leaf (x * 16 + y, count1:
// v * 8 + w * 4 + x * 2 + y); -k is an inner node whose 1-branch starts k + 1 entries on.
// Lookups by the next HUFF_LOOKUP_BITS bits, for a code word that short: the bits it takes
// with its sign bits | leaf << 8 | length << 16, for the big values also |
// second sign bit << 22 | fifteens << 28; for a longer one 0x80000000 + the tree entry
// where the walk goes on.
// clang-format off

#include "layer3.h"

static_assert(HUFF_LOOKUP_BITS == %d);

namespace {

%s

}  // namespace

const HuffTable ht[32] = {
%s
};

const HuffTable htc[2] = {
%s
};
""" % (LOOKUP_BITS, "\n\n".join(arrays), ht, htc)
    with open(sys.argv[2], "w", encoding="ascii") as output:
        output.write(text)


if __name__ == "__main__":
    main()
