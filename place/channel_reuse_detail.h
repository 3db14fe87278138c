#pragma once
// The S-expression tree of the KiCad reader. Nodes live in one store, the children of a list
// side by side, and texts are views into the source (quoted atoms with escapes into the
// tree's own buffer), so the tree stays within a few times the size of the text.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace AIChannelReuse::detail {

// Lists nest at most this deep; deeper lists are skipped whole.
inline constexpr std::size_t kMaxDepth = 1000;

struct SNode {
    std::uint32_t begin = 0; // atom text, or a list's head word
    std::uint32_t size = 0;
    std::uint32_t first = 0; // a list's children: nodes[first .. first + count)
    std::uint32_t count = 0;
    bool isList = false;
    bool escaped = false; // the text lies in Tree::unescaped, not in the source
};

struct Tree {
    std::string_view source;
    std::string unescaped;
    std::deque<SNode> nodes;
    std::uint32_t root = 0; // a list with an empty head whose children are the top-level items
    std::string problem;    // why not all was read; empty when all was

    std::string_view text(const SNode& node) const;
    const SNode& child(const SNode& list, std::size_t i) const { return nodes[list.first + i]; }
    // The first child list whose head word is `head`; null when none.
    const SNode* named(const SNode& list, std::string_view head) const;
    // The text of the i-th child when it is an atom, else empty.
    std::string_view value(const SNode& list, std::size_t i) const;
};

Tree parse(std::string_view text);

// The leading decimal number of a text (0 when there is none or it is not finite), and the
// leading whole number (optional sign and digits; saturating).
double number(std::string_view text);
long long whole(std::string_view text);
// Copper layer of a layer name: F.Cu 0, B.Cu 31, In1.Cu .. In30.Cu 1 .. 30; else -1.
int layerOf(std::string_view name);
// The net a "net" list names: its name, or its number looked up in the table.
std::string netOf(const Tree& tree, const SNode* net, const std::map<long long, std::string>& table);

} // namespace AIChannelReuse::detail
