/*
 * Finds the listed name nearest to a mistyped word and words it as a hint. DidYouMean relies on
 * ClosestName, which scores each name with EditDistance; letter case never counts and nothing is
 * kept between calls.
 */
#include "Spelling.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the edit table: two back for a swap of neighbours.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // A swap adds one edit to the cell two rows and two columns back: for "teh" against
            // "the" the last cell takes before[1], which is 0, and yields 1 instead of 2.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1])) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        // After both swaps previous is the row just filled, and row is the oldest one, free to be
        // overwritten.
        std::swap(before, previous);
        std::swap(previous, row);
    }
    return previous[b.size()];
}

std::optional<std::string> ClosestName(std::string_view word,
                                       const std::vector<std::string>& names) {
    const std::size_t allowed = word.size() <= 5 ? 1 : 2;
    std::optional<std::string> best;
    // Starting one past the limit lets the strict comparison below enforce the limit and leave
    // ties with the earlier name.
    std::size_t bestDistance = allowed + 1;
    for (const std::string& name : names) {
        const std::size_t distance = EditDistance(word, name);
        // A one-letter name is one edit from every other one-letter word.
        if (distance < bestDistance && distance < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& names) {
    const auto name = ClosestName(word, names);
    return name ? " (did you mean \"" + *name + "\"?)" : "";
}

} // namespace host
