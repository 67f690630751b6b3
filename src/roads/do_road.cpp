/*
 * Carries out one edit request: it plans the operations on a file, words the reply and saves the
 * result. The kinds of both paths are settled first, then the input is read and goes either to the
 * PDF planner, which yields whole new bytes, or to a package planner, which yields part changes
 * for the save to apply. Both branches meet again in one list of lines and a changed flag, which
 * decide the message, the cut and whether anything is written. The public entry points differ only
 * in the character limit they pass down.
 */
#include "roads/do_road.hpp"

#include <new>
#include <vector>

#include "docx/plan.hpp"
#include "ods/plan.hpp"
#include "odt/plan.hpp"
#include "xlsx/plan.hpp"
#include "pptx/plan.hpp"
#include "odp/plan.hpp"
#include "pdf/pdf.hpp"
#include "pkg/pkg.hpp"
#include "pkg/save.hpp"
#include "platform/files.hpp"
#include "roads/reply.hpp"
#include "xml/budget.hpp"

namespace roads {

namespace {

// The bytes are moved all the way through, so a large file is not copied; a copy would not be
// bound to keep spare room behind the bytes either.
Result<pdf::PdfEditResult> plan_pdf(std::string bytes, const std::vector<script::Op>& ops) {
    return pdf::plan_owned(std::move(bytes), ops);
}

Result<std::string> do_request(const std::string& path, const std::string& ops_text,
                               const DoOptions& options, std::uint64_t limit,
                               PackagePlanner planner) {
    FileKind kind = QP_TRY(detect_kind(path));
    if (options.out) {
        FileKind out_kind = QP_TRY(detect_kind(*options.out));
        if (out_kind != kind)
            return lib::fail("{} must have the same file type as the input", options.mcp ? "'out'" : "--out");
    }

    std::vector<lib::ChangeLine> lines;
    std::optional<pkg::Package> package;
    pkg::PartChanges changes;
    std::string new_pdf;
    bool changed = false;

    // A PDF's new file is its bytes with the update appended in their room.
    pkg::EditedFile edited{path, {}};
    // OUT may be FILE by another name (a link, another spelling): looked at
    // before FILE is read, so that a change to FILE meanwhile can't hide it.
    std::optional<platform::FileStamp> out_stamp;
    // When OUT yields no stamp, it counts as a file other than FILE at the save below.
    if (options.out) out_stamp = platform::file_stamp(*options.out).value;
    std::string bytes = QP_TRY(pkg::read_input(path, kind == FileKind::pdf ? pdf::UPDATE_ROOM : 0, &edited.stamp));
    if (kind == FileKind::pdf) {
        std::vector<script::Op> ops = QP_TRY(script::parse_ops(ops_text));
        pdf::PdfEditResult result = QP_TRY(plan_pdf(std::move(bytes), ops));
        lines = std::move(result.lines);
        new_pdf = std::move(result.new_file);
        // A PDF plan that succeeds counts as a change; only the package branch can end in "no
        // changes".
        changed = true;
    } else {
        package.emplace(QP_TRY(pkg::open_package(std::move(bytes), display_path(path))));
        package->name = display_path(path);
        // The planner gets the raw text and parses it itself, which is why parse_ops is called
        // only in the PDF branch.
        pkg::EditResult result = QP_TRY(planner(*package, kind, ops_text));
        lines = std::move(result.lines);
        changes = std::move(result.changes);
        changed = !changes.replaced.empty() || !changes.removed.empty();
        // With nothing to write the package is let go early. It is used again only in the save,
        // which requires a change.
        if (!changed) package.reset();
    }
    // A batch that left the file as it was (a sub of a text by itself) must
    // not list changes above "no changes"; its notes still stand.
    if (!changed) std::erase_if(lines, [](const lib::ChangeLine& line) { return lib::is_change_line(line); });

    const std::string& target = options.out ? *options.out : path;
    std::string message;
    MarkerForm form = MarkerForm::Short;
    if (!changed) {
        message = "no changes; file not written";
    } else if (options.dry) {
        message = "dry run: nothing saved";
    } else {
        message = fmt::format("saved {}", display_path(target));
        // The long marker says that all changes are saved, so it may only go with a real save, not
        // with a dry run.
        form = MarkerForm::Long;
    }

    // Built before the save, so that running out of memory here still leaves the file untouched,
    // as the message in run_do claims.
    std::string reply = build_reply(cut_lines(lines, message, limit, form, options.mcp), message);

    if (changed && !options.dry) {
        // A save that replaces FILE must still find it as it was read.
        const pkg::EditedFile* replacing = &edited;
        // Without OUT the target is FILE itself and the check stays on. It is dropped only when
        // OUT is another file, whose content has nothing to do with the stamp of the input.
        if (options.out && !(out_stamp && out_stamp->same_file(edited.stamp))) replacing = nullptr;
        if (kind == FileKind::pdf) {
            QP_CHECK(pkg::save_atomically(target, new_pdf, replacing));
        } else {
            QP_CHECK(pkg::save_rebuilt_package(target, *package, changes, replacing));
        }
    }
    return reply;
}

}  // namespace

// The default planner of run_do. A PDF leaves the switch and ends in the error, because it has no
// package to plan on.
Result<pkg::EditResult> apply_package_ops(const pkg::Package& package, FileKind kind,
                                     std::string_view ops_text) {
    std::vector<script::Op> ops = QP_TRY(script::parse_ops(ops_text));
    switch (kind) {
        case FileKind::docx: return docx::plan(package, ops);
        case FileKind::xlsx: return xlsx::plan(package, ops);
        case FileKind::pptx: return pptx::plan(package, ops);
        case FileKind::odt: return odt::plan(package, ops);
        case FileKind::ods: return ods::plan(package, ops);
        case FileKind::odp: return odp::plan(package, ops);
        case FileKind::pdf: break;
    }
    return lib::fail("internal error: a PDF is not a package; use pdf::plan on its bytes");
}

Result<std::string> run_do(const std::string& path, const std::string& ops_text,
                           const DoOptions& options, std::uint64_t limit, PackagePlanner planner) {
    // Declared outside the try block, so it lives until the request has ended, also while a
    // failure is being worded.
    xml::RequestBudget budget;
    try {
        return do_request(path, ops_text, options, limit, planner);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while editing {}; nothing was saved", display_path(path));
    }
}

Result<std::string> run_do_cut(const std::string& path, const std::string& ops,
                               const DoOptions& options) {
    return run_do(path, ops, options, 4000);
}

Result<std::string> run_do_full(const std::string& path, const std::string& ops,
                                const DoOptions& options) {
    // The sums in cut_lines saturate at this same value, so the total can't exceed the limit and
    // nothing is cut.
    return run_do(path, ops, options, UINT64_MAX);
}

}  // namespace roads
