#pragma once
// The memory one request may spend on XML trees and on the models formats
// build over them. Both grow with the number of elements (about 200 bytes
// each between the tree and a model), so the bound is a count of elements,
// taken by `parse` from each part before it reserves anything, and counted
// across every part parsed while one `RequestBudget` is in force on the
// thread (a parse outside any makes its own). Real documents stay far inside it: a sheet of a million cells has
// about five million elements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace xml {

inline constexpr std::uint64_t REQUEST_MEMORY_BYTES = 4ull << 30;
inline constexpr std::uint64_t BYTES_PER_ELEMENT = 200;
inline constexpr std::uint64_t MAX_REQUEST_ELEMENTS = REQUEST_MEMORY_BYTES / BYTES_PER_ELEMENT;

// One request's count. Budgets nest: the innermost one counts, and the
// enclosing one is back in force when it ends.
class RequestBudget {
public:
    explicit RequestBudget(std::uint64_t max_elements = MAX_REQUEST_ELEMENTS);
    ~RequestBudget();
    RequestBudget(const RequestBudget&) = delete;
    RequestBudget& operator=(const RequestBudget&) = delete;

    std::uint64_t used() const { return used_; }
    // True while a budget is in force on this thread.
    static bool active();

private:
    friend lib::Status charge_elements(std::string_view bytes, std::uint64_t elements);
    friend void name_part(std::string_view bytes, std::string_view name);
    friend std::optional<std::string> part_name_of(std::string_view bytes);

    struct Named {
        const char* data;
        std::size_t size;
        std::string name;
    };
    std::uint64_t max_;
    std::uint64_t used_ = 0;
    std::vector<Named> names_;
    RequestBudget* outer_;
};

// Records the part name of a buffer read from a package, so that a refusal
// of its bytes names the part. Does nothing without a budget in force.
void name_part(std::string_view bytes, std::string_view name);

// The name recorded for `bytes` by `name_part` under the budget in force.
std::optional<std::string> part_name_of(std::string_view bytes);

// Takes the elements that `bytes_taken` of tree memory stands for (rounded
// up) from the budget in force, for memory not bounded by the element count.
lib::Status charge_memory(std::string_view bytes, std::uint64_t bytes_taken);

// Takes `elements` from the budget in force for the part `bytes`, or refuses
// with "part {name} is too large to load: one request holds at most {max}
// XML elements in memory" and takes nothing.
lib::Status charge_elements(std::string_view bytes, std::uint64_t elements);

}  // namespace xml
