#pragma once
// The PDF do target's body: the input is the ops text, a NUL byte, then the
// PDF. A plan that succeeds must return a file that begins with the input's
// bytes and opens again, on its own, with the same fields: each field an op
// set or cleared reading what the op asked for (a text field the op's text,
// line breaks as LF), every other field reading as it did.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/text_fns.hpp"
#include "pdf/file/file.hpp"
#include "pdf/form/change.hpp"
#include "pdf/form/form.hpp"
#include "pdf/pdf.hpp"
#include "read_back.hpp"
#include "script/ops.hpp"

namespace fuzz {

// How the filled file `after` differs from `before` with `ops` applied, or
// nothing when each field reads as planned. Both files are opened afresh:
// nothing the planner parsed is shared.
inline std::optional<std::string> compare_filled(std::string_view before, const std::vector<script::Op>& ops,
                                                 std::string_view after) {
    if (after.size() < before.size() || after.substr(0, before.size()) != before)
        return "the new file does not begin with the original bytes";
    lib::Result<pdf::PdfDocument> old_doc = pdf::file::open(before);
    if (!old_doc) return "the original does not open again: " + old_doc.error().display();
    lib::Result<pdf::PdfForm> old_form = pdf::form::load_form(*old_doc);
    if (!old_form) return "the original form does not load again: " + old_form.error().display();

    // What each op planned, the last op on a field winning; for a text field
    // set, also the text itself.
    struct Planned {
        std::string shown;
        std::optional<std::string> text;
    };
    std::map<std::size_t, Planned> planned;
    for (const script::Op& op : ops) {
        if (op.args.empty()) return "op `" + op.source + "` has no field";
        lib::Result<std::size_t> index = pdf::form::find_field(*old_form, op.args[0].text);
        if (!index) return "op `" + op.source + "` names no field: " + index.error().display();
        const bool set = op.verb == "set";
        if (set && op.args.size() < 2) return "op `" + op.source + "` has no value";
        lib::Result<pdf::FieldChange> change = set ? pdf::form::plan_set(*old_form, *index, op.args[1].text)
                                                   : pdf::form::plan_clear(*old_form, *index);
        if (!change) return "op `" + op.source + "` plans nothing again: " + change.error().display();
        Planned p{pdf::form::change_text(*change), std::nullopt};
        if (set && std::holds_alternative<pdf::FieldChange::Text>(change->v))
            p.text = lib::normalize_newlines(op.args[1].text);
        planned.insert_or_assign(*index, std::move(p));
    }

    lib::Result<pdf::PdfDocument> new_doc = pdf::file::open(after);
    if (!new_doc) return "the new file does not open: " + new_doc.error().display();
    lib::Result<pdf::PdfForm> new_form = pdf::form::load_form(*new_doc);
    if (!new_form) return "the new form does not load: " + new_form.error().display();
    if (new_form->fields.size() != old_form->fields.size())
        return "the new file has " + std::to_string(new_form->fields.size()) + " fields, not " +
               std::to_string(old_form->fields.size());
    for (std::size_t i = 0; i < old_form->fields.size(); ++i) {
        const std::string ref = "f" + std::to_string(i + 1);
        if (new_form->fields[i].full_name != old_form->fields[i].full_name) return ref + " has another name";
        lib::Result<std::string> now = pdf::form::value_text(*new_form, new_form->fields[i]);
        if (!now) return ref + " does not read back: " + now.error().display();
        auto it = planned.find(i);
        if (it == planned.end()) {
            lib::Result<std::string> was = pdf::form::value_text(*old_form, old_form->fields[i]);
            if (!was || *was != *now) return ref + ", which no op names, reads otherwise";
            continue;
        }
        if (*now != it->second.shown) return ref + " reads back otherwise than planned";
        if (it->second.text && *now != *it->second.text) return ref + " reads back otherwise than the op's text";
    }
    return std::nullopt;
}

inline DoRun pdf_do(std::string_view input) {
    lib::Result<OpsAndRest> in = read_ops(input, NUL_BYTE, OpsAt::Front);
    if (!in) return stopped(Reached::Input, in.error().display());
    const std::vector<script::Op>& ops = in->ops;
    const std::string_view bytes = in->rest;
    lib::Result<pdf::PdfEditResult> result = pdf::plan(bytes, ops);
    if (!result) return stopped(Reached::Plan, result.error().display());
    if (result->lines.empty()) return mismatched(Reached::Plan, "the plan has no change line");
    if (auto what = compare_filled(bytes, ops, result->new_file)) return mismatched(Reached::Rebuild, *what);
    return DoRun{Reached::Rebuild, {}, std::nullopt};
}

}  // namespace fuzz
