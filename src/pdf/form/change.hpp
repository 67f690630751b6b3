#pragma once
// Filling fields: refusals of documents and fields that must not be edited,
// the planned value of each set or clear, and the edits that write it, with
// new appearance streams for text and choice fields.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "pdf/form/form.hpp"
#include "pdf/update/update.hpp"

namespace pdf {

struct ChoiceTextChange {
    std::string value, shown;
};
struct ChoiceOptionChange {
    std::size_t index = 0;
    std::string exported, display;
    std::optional<std::string> exported_bytes;  // the option's own bytes, written to /V
};
struct TextChange {
    std::string value;
};
struct CheckChange {
    bool on = false;
    std::optional<std::string> state;  // the on-state an /Opt text chose; none: the only one
};
struct RadioChange {
    std::optional<std::string> state;  // none: off
    std::string shown;                 // the state's text (its /Opt text or its name's)
};

struct FieldChange {
    using ChoiceText = ChoiceTextChange;
    using ChoiceOption = ChoiceOptionChange;
    using Text = TextChange;
    using Check = CheckChange;
    using Radio = RadioChange;
    std::variant<ChoiceText, ChoiceOption, Text, Check, Radio> v;
};

struct TextValueRequest {
    std::string text;  // line breaks as LF
    bool multiline = false;
};
struct ListBoxRequest {
    std::vector<std::string> options;   // display texts, in option order
    std::vector<std::size_t> selected;  // none or one
};

struct AppearanceRequest {
    using TextValue = TextValueRequest;
    using ListBox = ListBoxRequest;
    std::variant<TextValue, ListBox> v;
};

namespace form {

inline constexpr std::uint32_t FLAG_READ_ONLY = 0x1;
inline constexpr std::uint32_t FLAG_MULTILINE = 0x1000;
inline constexpr std::uint32_t FLAG_PASSWORD = 0x2000;
inline constexpr std::uint32_t FLAG_COMBO = 0x20000;
inline constexpr std::uint32_t FLAG_EDIT = 0x40000;
inline constexpr std::uint32_t FLAG_FILE_SELECT = 0x100000;
inline constexpr std::uint32_t FLAG_COMB = 0x1000000;
inline constexpr std::uint32_t FLAG_RICH_TEXT = 0x2000000;

lib::Status check_document(const PdfForm& form);
lib::Status check_field(const PdfForm& form, const FormField& field, std::string_view fref);

lib::Result<FieldChange> plan_set(const PdfForm& form, std::size_t index, std::string_view value);
lib::Result<FieldChange> plan_clear(const PdfForm& form, std::size_t index);
std::string change_text(const FieldChange& change);
bool option_matches_ci(const FieldOption& option, std::string_view text);

lib::Result<bool> apply_change(const PdfForm& form, std::size_t index, const FieldChange& change, EditPlan& plan);
void set_need_appearances(const PdfForm& form, EditPlan& plan);

std::optional<std::string> mk_colour(const PdfDict* mk, std::string_view key, bool stroke);
std::vector<double> array_numbers(const std::vector<SpannedObject>& items);
lib::Result<bool> build_appearance(const PdfForm& form, const FormField& field, const AppearanceRequest& request,
                                   EditPlan& plan);

}  // namespace form
}  // namespace pdf
