// The see function of .docx files: the main part read from the package.

#include "docx/docx.hpp"
#include "pkg/rels.hpp"

namespace docx {

lib::Result<std::string> see(const pkg::Package& package, std::string_view display_name,
                             const lib::SeeOptions& options) {
    std::string main_part = QP_TRY(pkg::office_document_part(package));
    std::string bytes = QP_TRY(pkg::read_part(package, main_part));
    DocxModel model = QP_TRY(build_model(bytes));
    return render(model, display_name, options);
}

}  // namespace docx
