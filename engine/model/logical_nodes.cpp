/*
 * Evaluates a bracketed set expression over nodes by rewriting its token list until no bracket is
 * left. logical_node_flags finds the text of an id and passes it to logical_nodes_combine, which
 * swaps each part, part set or geometry token for a numbered node list held in NodeLists. Each
 * pass takes the innermost bracket, lets intersections_and_unions merge lists, applies the signs
 * and puts one list token back in its place. The pass without brackets writes the marks. These
 * steps share token positions, so an erase inside a group must also shift the group's end.
 */
#include "model/logical_nodes.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "functions/expression_parser.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/geometry_queries.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kMsgInvalidExpression = 47;
constexpr std::int32_t kMsgStoreFull = 48;
constexpr std::int32_t kNodeList = 12; // a token that stands for node list number ival

struct Token {
    std::int32_t code, ival;
};

// The node lists of one evaluation: increasing internal node numbers, at most four times the
// node count in all.
class NodeLists {
  public:
    explicit NodeLists(std::size_t nodes) : limit_(4 * nodes) {}

    // A new list of the marked nodes; returns its number.
    std::int32_t add_marked(std::span<const std::int32_t> marks) {
        std::vector<std::int32_t> list;
        for (std::size_t k = 0; k < marks.size(); ++k)
            if (marks[k] != 0) push(list, static_cast<std::int32_t>(k) + 1);
        return keep(std::move(list));
    }
    // Both operands must be in increasing order, as the set algorithms require. They still count
    // as stored while the result is pushed: with 1000 nodes (limit 4000), joining two full lists
    // peaks at 3000 before the releases bring it back to 1000.
    std::int32_t combine(std::int32_t a, std::int32_t b, bool intersect) {
        const std::vector<std::int32_t>&x = at(a), &y = at(b);
        std::vector<std::int32_t> merged;
        if (intersect)
            std::set_intersection(x.begin(), x.end(), y.begin(), y.end(),
                                  std::back_inserter(merged));
        else
            std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(merged));
        std::vector<std::int32_t> list;
        for (std::int32_t n : merged)
            push(list, n);
        release(a);
        release(b);
        return keep(std::move(list));
    }
    const std::vector<std::int32_t>& at(std::int32_t s) const {
        return lists_[static_cast<std::size_t>(s - 1)];
    }

  private:
    void push(std::vector<std::int32_t>& list, std::int32_t node) {
        // The list under construction is not yet in stored_, so its own size is added here.
        if (stored_ + list.size() >= limit_)
            msg_error(kLogicalExpressionKeyword, -1, -1, -1, kMsgStoreFull, 1);
        list.push_back(node);
    }
    // Numbers start at 1 and are never reused; a released list keeps its empty slot, so the
    // numbers held by other tokens stay valid.
    std::int32_t keep(std::vector<std::int32_t> list) {
        stored_ += list.size();
        lists_.push_back(std::move(list));
        return static_cast<std::int32_t>(lists_.size());
    }
    void release(std::int32_t s) {
        std::vector<std::int32_t>& list = lists_[static_cast<std::size_t>(s - 1)];
        stored_ -= list.size();
        list = {};
    }

    std::size_t limit_;
    std::size_t stored_ = 0;
    std::vector<std::vector<std::int32_t>> lists_;
};

// "&&" and "||" from the left within tokens [first, last): the result of each combination
// takes the place of its right operand.
void intersections_and_unions(std::vector<Token>& tokens, std::size_t first, std::size_t& last,
                              NodeLists& lists) {
    std::size_t left = 0, op = 0;
    bool have_left = false, have_op = false;
    for (std::size_t k = first; k < last;) {
        const std::int32_t code = tokens[k].code;
        if (code == tok::and_ || code == tok::or_) {
            // A later operator replaces a pending one, so the last operator before the right
            // operand decides. It may also stand before the left operand, hence the ordering of
            // the two positions below.
            op = k;
            have_op = true;
        } else if (code == kNodeList) {
            if (have_left && have_op) {
                tokens[k].ival =
                    lists.combine(tokens[left].ival, tokens[k].ival, tokens[op].code == tok::and_);
                // The operator and the left operand go; both lie before k.
                const std::size_t hi = std::max(left, op), lo = std::min(left, op);
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(hi));
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(lo));
                // The result moved down with the two erasures. For "P1 && P2", k goes from 2 to 0
                // and last from 3 to 1, and the result then serves as left operand of the next
                // operator.
                k -= 2;
                last -= 2;
                have_op = false;
            }
            left = k;
            have_left = true;
        }
        ++k;
    }
}

} // namespace

void logical_nodes_combine(std::string_view text, std::span<std::int32_t> marks) {
    std::string field = text::field(
        text.substr(0, std::min<std::size_t>(text.size(), kLogicalTextLength)), kLogicalTextLength);
    ExprTokens parsed;
    expr_parse(1, kLogicalTextLength, field, parsed);

    const std::size_t nodes = marks.size();
    NodeLists lists(nodes);
    std::vector<Token> tokens;
    for (std::int32_t k = 0; k < parsed.count && k < kExprMaxTokens; ++k) {
        Token t{parsed.code[static_cast<std::size_t>(k)], parsed.ival[static_cast<std::size_t>(k)]};
        if (t.code == tok::part || t.code == tok::part_set || t.code == tok::geometry) {
            // The caller's array serves as scratch space here: it is cleared for each entity so
            // that the list holds that entity's nodes alone, and whatever it held on entry is
            // lost.
            std::fill(marks.begin(), marks.end(), 0);
            if (t.code == tok::part) {
                part_node_flags(t.ival, marks);
            } else if (t.code == tok::geometry) {
                std::int32_t id = t.ival;
                geometry_node_flags(id, marks, kLogicalExpressionKeyword);
            } else {
                entity_node_flags_complete(entity_part_set, t.ival, marks,
                                           kLogicalExpressionKeyword);
            }
            t = Token{kNodeList, lists.add_marked(marks)};
        }
        tokens.push_back(t);
    }

    std::vector<std::int32_t> working(nodes, 0);
    // Each pass but the final one removes one "(", so the loop ends. A ")" without a partner stays
    // in the list and is skipped as an unknown token.
    for (;;) {
        // The innermost bracket: the last "(" and the first ")" after it (without one the
        // group runs to the end). Without brackets the whole list is the last group.
        std::size_t open = tokens.size();
        for (std::size_t k = 0; k < tokens.size(); ++k)
            if (tokens[k].code == tok::open) open = k;
        const bool last_pass = open == tokens.size();
        std::size_t first = 0, end = tokens.size();
        if (!last_pass) {
            std::size_t close = tokens.size();
            for (std::size_t k = open + 1; k < tokens.size(); ++k)
                if (tokens[k].code == tok::close) {
                    close = k;
                    break;
                }
            const bool closed = close < tokens.size();
            // The closing bracket goes first, since erasing the opening one would shift its
            // position.
            if (closed) tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(close));
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(open));
            first = open;
            // For "P1 - (P2 + P3)" the brackets are at 2 and 6; once both are erased the group
            // fills positions 2 to 4, so end is 5.
            end = closed ? close - 1 : tokens.size();
        }

        intersections_and_unions(tokens, first, end, lists);

        // Additions and removals from the left; the lists and signs leave the group.
        std::fill(working.begin(), working.end(), 0);
        // Every group starts by adding, so a leading list needs no sign.
        std::int32_t value = 1;
        std::size_t result_at = tokens.size() + 1; // none: the group had no list
        for (std::size_t k = first; k < end;) {
            const std::int32_t code = tokens[k].code;
            if (code != tok::plus && code != tok::minus && code != kNodeList) {
                ++k;
                continue;
            }
            if (code == tok::plus) value = 1;
            if (code == tok::minus) value = 0;
            if (code == kNodeList) {
                // Later lists overwrite earlier marks, which makes the order of the signs matter.
                // Lists read here are not released and go on counting towards the limit.
                for (std::int32_t n : lists.at(tokens[k].ival))
                    working[static_cast<std::size_t>(n - 1)] = value;
                // Erasures from here on happen at k or later, so this index stays a valid place
                // for the result.
                result_at = k;
            }
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k));
            --end;
        }
        if (last_pass) {
            std::copy(working.begin(), working.end(), marks.begin());
            return;
        }
        // The starting value exceeds any size the shrinking list can have, so a group without
        // lists inserts nothing. A group whose lists cancel out still inserts an empty list, and
        // intersecting with it gives no nodes.
        if (result_at <= tokens.size())
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(result_at),
                          Token{kNodeList, lists.add_marked(working)});
    }
}

void logical_node_flags(std::int32_t id, std::span<std::int32_t> marks, std::int32_t keyword) {
    const std::int32_t n = cmd::count(kLogicalExpressionKeyword);
    // Integers per instance, all instances being equally long: 12 integers for 3 commands give
    // width 4 and ids at words 1, 5 and 9.
    const std::int64_t width = n > 0 ? cmd::int_length(kLogicalExpressionKeyword) / n : 0;
    std::int32_t k = 0;
    // The first instance with the id wins when several share it; with no instances width is 0 and
    // the search ends in the error below.
    for (std::int32_t i = 1; i <= n && k == 0 && width > 0; ++i)
        if (cmd::int_word(kLogicalExpressionKeyword, (i - 1) * width + 1) == id) k = i;
    if (k == 0) msg_error(keyword, -1, -1, -1, kMsgInvalidExpression, 1);
    // Set only after the lookup, so that a missing id is still reported against the calling
    // command.
    msg_context_set(kLogicalExpressionKeyword, k, 0, 0);
    std::string text(kLogicalTextLength, ' ');
    const std::int64_t base = std::int64_t{k - 1} * kLogicalTextLength;
    // Instance 3 occupies characters 161 to 240. If the store is shorter than that, the text stays
    // blank.
    if (room(ip_logical_string) >= base + kLogicalTextLength)
        for (std::int32_t c = 0; c < kLogicalTextLength; ++c)
            text[static_cast<std::size_t>(c)] = at(ip_logical_string, base + c + 1);
    logical_nodes_combine(text, marks);
}

} // namespace tervane
