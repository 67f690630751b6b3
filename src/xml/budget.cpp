/*
 * Counts the XML elements charged on a thread and refuses a charge that would pass the limit.
 * Budgets form a stack through `current` and `outer_`, and charges and part names go to the top
 * one. A refused charge looks up the name recorded for its buffer to word the message.
 */
#include "xml/budget.hpp"

#include "lib/text_fns.hpp"

namespace xml {
namespace {

thread_local RequestBudget* current = nullptr;

std::string refusal(std::string_view part, std::uint64_t max) {
    return fmt::format("{} is too large to load: one request holds at most {} XML elements in memory",
                       part, max);
}

}  // namespace

RequestBudget::RequestBudget(std::uint64_t max_elements) : max_(max_elements), outer_(current) {
    current = this;
}

// Budgets must end in reverse order of construction, on the thread that made them, or `current` is
// left dangling.
RequestBudget::~RequestBudget() { current = outer_; }

bool RequestBudget::active() { return current != nullptr; }

void name_part(std::string_view bytes, std::string_view name) {
    if (!current) return;
    current->names_.push_back({bytes.data(), bytes.size(), std::string(name)});
}

lib::Status charge_elements(std::string_view bytes, std::uint64_t elements) {
    const std::uint64_t max = current ? current->max_ : MAX_REQUEST_ELEMENTS;
    const std::uint64_t used = current ? current->used_ : 0;
    // `used` never exceeds `max`, so the subtraction cannot wrap, while `used + elements` could.
    // With max 10 and used 7, 3 passes and 4 is refused.
    if (elements <= max - used) {
        if (current) current->used_ = used + elements;
        return {};
    }
    std::optional<std::string> name = part_name_of(bytes);
    std::string part = name ? "part " + lib::escape_controls(*name)
                            : fmt::format("an XML part of {} bytes", bytes.size());
    return lib::fail(refusal(part, max));
}

std::optional<std::string> part_name_of(std::string_view bytes) {
    if (!current) return std::nullopt;
    // The latest record of a buffer wins: an allocation may reuse the
    // address of one freed before it.
    for (auto it = current->names_.rbegin(); it != current->names_.rend(); ++it)
        if (it->data == bytes.data() && it->size == bytes.size()) return it->name;
    return std::nullopt;
}

lib::Status charge_memory(std::string_view bytes, std::uint64_t bytes_taken) {
    // Rounds up without an addition that could overflow: 401 bytes give 2 + 1 = 3 elements.
    return charge_elements(bytes, bytes_taken / BYTES_PER_ELEMENT + (bytes_taken % BYTES_PER_ELEMENT != 0));
}

}  // namespace xml
