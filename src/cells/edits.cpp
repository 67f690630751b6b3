/*
 * Checks a batch of set and clear ops into pending edits, and words the notes and refusals that go
 * with them. The format-specific work, typing a value and resolving or admitting a sheet, comes in
 * as callbacks, so the checking order and the messages are shared. Pending edits keep the order of
 * the ops and carry the op's index, and can then be picked out by sheet. Notes about borrowed
 * number formats are sorted by op and merged into one line per source and word.
 */
#include "cells/edits.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/text_fns.hpp"

namespace cells {

namespace {

constexpr std::string_view SET_USAGE = "set <cell> <value>   (quote text: 'Q3'; =SUM(A1:A3); 41%; 2025-11-30)";
constexpr std::string_view CLEAR_USAGE = "clear <cell>";

}  // namespace

// An op that fails a check here ends the whole batch with an error, so a caller gets edits for all
// ops or for none. Errors worded here begin with the op's label.
lib::Result<std::vector<PendingCellEdit>> read_cell_edits(
    const std::vector<script::Op>& ops, std::string_view ext,
    const std::function<lib::Result<CellValue>(std::size_t, const script::Token&)>& type_value,
    const std::function<lib::Result<SheetRef>(std::size_t, std::string_view)>& resolve,
    const std::function<lib::Status(const SheetRef&, std::string_view)>& check_sheet) {
    std::vector<PendingCellEdit> pending;
    std::unordered_set<std::uint64_t> seen;  // sheet, row and col in one key
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const script::Op& op = ops[i];
        std::string context = script::op_label(i, op.source);
        bool is_set = op.verb == "set";
        if (!is_set && op.verb != "clear")
            return lib::fail("{}: unknown verb '{}' for {}; use set, clear", context, lib::escape_controls(op.verb),
                             ext);
        // Must come before the arguments are used: args[1] exists only for a set with two of them.
        if (op.args.size() != (is_set ? 2u : 1u))
            return lib::fail(lib::ErrorChain(fmt::format("usage: {}", is_set ? SET_USAGE : CLEAR_USAGE))
                                 .context(context));
        // A clear op keeps the default kind, which is already CellValueKind::clear.
        CellValue value;
        if (is_set) value = QP_TRY(type_value(i, op.args[1]));
        SheetRef ref = QP_TRY(resolve(i, op.args[0].text));
        QP_CHECK(check_sheet(ref, context));
        // The kind has to be tested too: a whole-sheet ref carries a default range of zeros, whose
        // equal corners pass for one cell.
        if (ref.kind != SheetRef::Kind::cell || !ref.range.is_one_cell())
            return lib::fail("{}: set one cell at a time, e.g. s{}.B3", context, ref.sheet + 1);
        std::uint32_t row = ref.range.row1, col = ref.range.col1;
        // Rows take 21 bits and columns 15: the key is unique for any sheet count.
        std::uint64_t key = (static_cast<std::uint64_t>(ref.sheet) << 36) | (static_cast<std::uint64_t>(row) << 15) | col;
        // A set and a clear of the same cell also collide, as the verb is not in the key.
        if (!seen.insert(key).second)
            return lib::fail("{}: s{}.{} is already set earlier in this call", context, ref.sheet + 1,
                             cell_name(row, col));
        pending.push_back(PendingCellEdit{op.source, std::move(value), ref.sheet, i, row, col});
    }
    return pending;
}

std::string format_borrow_note(std::string_view source, std::string_view word,
                               const std::vector<std::string>& targets) {
    std::string named;
    for (std::size_t i = 0; i < targets.size() && i < 3; ++i) {
        if (i > 0) named += ", ";
        named += targets[i];
    }
    // Five targets give three names and " and 2 more".
    if (targets.size() > 3) fmt::format_to(std::back_inserter(named), " and {} more", targets.size() - 3);
    return fmt::format("\xC2\xB7 {} took the {} format of {}", named, word, source);
}

// Takes the notes by value, since it sorts them and moves their strings out. The sort is stable,
// so notes of one op keep their given order, and with them the targets on a line.
std::vector<std::string> group_borrow_notes(std::vector<BorrowNote> notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const BorrowNote& a, const BorrowNote& b) { return a.op < b.op; });
    struct Group {
        std::string source;
        std::string_view word;
        std::vector<std::string> targets;
    };
    std::vector<Group> groups;
    // Keyed by word and source, so that many groups cost no search each.
    std::unordered_map<std::string, std::size_t> index;
    for (BorrowNote& n : notes) {
        // The key copies the source before the move below empties it. The line feed keeps word and
        // source apart.
        std::string key = std::string(n.word) + '\n' + n.source;
        // groups.size() is the index the new group is about to get, so a push must follow each
        // insertion for the map to stay in step.
        auto [it, added] = index.try_emplace(std::move(key), groups.size());
        if (added) groups.push_back(Group{std::move(n.source), n.word, {std::move(n.target)}});
        else groups[it->second].targets.push_back(std::move(n.target));
    }
    std::vector<std::string> lines;
    lines.reserve(groups.size());
    for (const Group& g : groups) lines.push_back(format_borrow_note(g.source, g.word, g.targets));
    return lines;
}

// The name comes from the document, so its control characters are escaped before it enters the
// message.
lib::ErrorChain pivot_refusal(std::string_view ref, std::string_view name, const CellRange& range) {
    return lib::ErrorChain(fmt::format(
        "{} is part of pivot table {} ({}); edit its source data instead, as LibreOffice and Excel redraw the table "
        "from it",
        ref, lib::escape_controls(name), range_name(range)));
}

// The result refers into `edits` and copies nothing: the vector must outlive it and must not grow
// or be reordered meanwhile.
std::vector<std::reference_wrapper<const PendingCellEdit>> edits_for_sheet(
    const std::vector<PendingCellEdit>& edits, std::size_t sheet) {
    std::vector<std::reference_wrapper<const PendingCellEdit>> out;
    for (const PendingCellEdit& e : edits) {
        if (e.sheet != sheet) continue;
        // Reserving at the first match means a sheet without edits costs no allocation.
        if (out.empty()) out.reserve(4);
        out.push_back(std::cref(e));
    }
    return out;
}

}  // namespace cells
