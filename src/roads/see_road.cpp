/*
 * Produces the text result of a see request for one input file, or an error. run_see detects the
 * kind from the path, builds a display name and reads the bytes. A PDF's bytes go straight to
 * pdf::see, while the other kinds are first opened as a package that see_package hands to the
 * reader for its format. The same display name goes to whichever reader runs and into the
 * out-of-memory message.
 */
#include <new>

#include "roads/do_road.hpp"
#include "roads/kinds.hpp"
#include "roads/roads.hpp"
#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"
#include "docx/docx.hpp"
#include "xlsx/xlsx.hpp"
#include "pptx/pptx.hpp"
#include "odp/odp.hpp"
#include "odt/odt.hpp"
#include "ods/ods.hpp"
#include "pdf/pdf.hpp"
#include "pkg/pkg.hpp"
#include "xml/budget.hpp"

namespace roads {

namespace {

Result<std::string> see_package(FileKind kind, const pkg::Package& package,
                                const std::string& name, const SeeOptions& options) {
    switch (kind) {
        case FileKind::docx: return docx::see(package, name, options);
        case FileKind::xlsx: return xlsx::see(package, name, options);
        case FileKind::pptx: return pptx::see(package, name, options);
        case FileKind::odt: return odt::see(package, name, options);
        case FileKind::ods: return ods::see(package, name, options);
        case FileKind::odp: return odp::see(package, name, options);
        // run_see branches off PDFs before it calls see_package, so this case falls out to the
        // internal error below.
        case FileKind::pdf: break;
    }
    return lib::fail("internal error: a PDF is not a package; use pdf::see on its bytes");
}

Result<std::string> see_pdf(const std::string& bytes, const std::string& name,
                            const SeeOptions& options) {
    return pdf::see(bytes, name, options);
}

}  // namespace

std::string display_path(const std::string& path) {
    auto name = path_file_name(path);
    // A path without a file name is shown whole.
    std::string_view shown = name ? *name : std::string_view(path);
    std::string out;
    out.reserve(shown.size());
    std::size_t i = 0;
    while (i < shown.size()) {
        // A Windows name that held a lone surrogate arrives as its three-byte
        // encoding: one bad unit, shown as one replacement character.
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(shown[k]); };
        // ED A0 80, for example, encodes the lone surrogate U+D800 and matches; ED 9F BF is the
        // ordinary U+D7FF, fails the A0 test and goes to the normal decoder.
        if (b(i) == 0xED && i + 2 < shown.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF &&
            (b(i + 2) & 0xC0) == 0x80) {
            lib::append_utf8(out, lib::REPLACEMENT_CHAR);
            i += 3;
            continue;
        }
        // File names may hold terminal controls too.
        char32_t cp = lib::next_code_point(shown, i);
        if (lib::is_terminal_control(cp)) lib::append_control_escape(out, cp);
        else lib::append_utf8(out, cp);
    }
    return out;
}

Result<std::string> run_see(const std::string& path, const SeeOptions& options) {
    xml::RequestBudget budget;
    try {
        FileKind kind = QP_TRY(detect_kind(path));
        std::string name = display_path(path);
        std::string bytes = QP_TRY(pkg::read_input(path));
        // This must come before open_package, which takes the bytes by move.
        if (kind == FileKind::pdf) return see_pdf(bytes, name, options);
        pkg::Package package = QP_TRY(pkg::open_package(std::move(bytes), name));
        package.name = name;
        return see_package(kind, package, name, options);
    } catch (const std::bad_alloc&) {
        // The name built in the try block is out of scope here, so it is made again from the path.
        return lib::fail("out of memory while reading {}", display_path(path));
    }
}

}  // namespace roads
