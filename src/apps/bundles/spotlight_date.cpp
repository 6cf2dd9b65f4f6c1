#include "apps/bundles/spotlight_date.hpp"

#include <climits>
#include <ctime>

#include "core/text.hpp"

namespace pocavel::apps::bundles {

namespace {

// The C locale's classes: the date tool only sets the time locale, so its parser sees plain ASCII.
bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool c_digit(char c) { return c >= '0' && c <= '9'; }

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A cursor over the value as the tool receives it: its argument ends at the first NUL.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s.substr(0, s.find('\0'))) {}
    char at(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    void advance(std::size_t n = 1) { pos_ += n; }
    bool literal(char c) {
        if (at() != c) return false;
        advance();
        return true;
    }
    void skip_space() {
        while (c_space(at())) advance();
    }
    // Up to `width` digits; the caller has checked that at least one is there.
    int number(int width) {
        int v = 0;
        while (width-- > 0 && c_digit(at())) {
            v = v * 10 + (at() - '0');
            advance();
        }
        return v;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> last_used_value(std::string_view mdls_output) {
    for (const auto& line : text::split_lines(mdls_output)) {
        if (!text::contains(line, "kMDItemLastUsedDate")) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string_view rest = std::string_view(line).substr(eq + 1);
        rest = rest.substr(0, rest.find('='));
        std::string value = text::trim(rest);
        std::string_view v = value;
        while (v.starts_with('"')) v.remove_prefix(1);
        while (v.ends_with('"')) v.remove_suffix(1);
        if (v.empty() || v == "(null)") continue;
        return std::string(v);
    }
    return std::nullopt;
}

std::string date_part(std::string_view value) { return text::before_first_space(value); }

std::optional<std::int64_t> date_to_epoch(std::string_view value, std::int64_t now) {
    // The tool starts from the local time of the moment it runs and overwrites what it parses.
    std::time_t now_t = static_cast<std::time_t>(now);
    std::tm local{};
    if (localtime_r(&now_t, &local) == nullptr) return std::nullopt;
    std::int64_t year = static_cast<std::int64_t>(local.tm_year) + 1900;
    int second = local.tm_sec;

    Cursor in(value);

    // %Y: an empty or blank position leaves the year as it is. Four digits or fewer are the year;
    // a longer run is taken whole, but only from 1900 up to INT_MAX.
    if (in.at() != '\0' && !c_space(in.at())) {
        if (!c_digit(in.at())) return std::nullopt;
        std::size_t run = 0;
        while (c_digit(in.at(run))) ++run;
        if (run <= 4) {
            year = in.number(4);
        } else {
            std::int64_t v = 0;
            for (std::size_t k = 0; k < run; ++k) {
                v = v * 10 + (in.at(k) - '0');
                if (v > INT_MAX) return std::nullopt;
            }
            if (v < 1900) return std::nullopt;
            // A blank after a long year makes the parser skip the "-" and then fail on the month.
            if (c_space(in.at(run))) return std::nullopt;
            in.advance(run);
            year = v;
        }
    }
    if (!in.literal('-')) return std::nullopt;

    // %m: one or two digits, 1 to 12.
    if (!c_digit(in.at())) return std::nullopt;
    int month = in.number(2);
    if (month < 1 || month > 12) return std::nullopt;
    if (!in.literal('-')) return std::nullopt;

    // %d: one or two digits up to 31 (0 is accepted and means the day before the 1st); a single
    // digit may be preceded by one blank.
    int day_width = 2;
    if (c_space(in.at()) && c_digit(in.at(1)) && !c_digit(in.at(2))) {
        day_width = 1;
        in.advance();
    }
    if (!c_digit(in.at())) return std::nullopt;
    int day = in.number(day_width);
    if (day > 31) return std::nullopt;

    in.skip_space();

    // %H: one or two digits up to 23.
    if (!c_digit(in.at())) return std::nullopt;
    int hour = in.number(2);
    if (hour > 23) return std::nullopt;
    if (!in.literal(':')) return std::nullopt;

    // %M: one or two digits up to 59 (a missing minute makes the ":" after it fail).
    if (!c_digit(in.at())) return std::nullopt;
    int minute = in.number(2);
    if (minute > 59) return std::nullopt;
    if (!in.literal(':')) return std::nullopt;

    // %S: one or two digits up to 60; an empty or blank position keeps the current second.
    if (in.at() != '\0' && !c_space(in.at())) {
        if (!c_digit(in.at())) return std::nullopt;
        second = in.number(2);
        if (second > 60) return std::nullopt;
    }

    in.skip_space();

    // %z: a sign and exactly four digits, hours and minutes, not range-checked.
    char sign = in.at();
    if (sign != '+' && sign != '-') return std::nullopt;
    for (std::size_t k = 1; k <= 4; ++k) {
        if (!c_digit(in.at(k))) return std::nullopt;
    }
    int offset_hours = (in.at(1) - '0') * 10 + (in.at(2) - '0');
    int offset_minutes = (in.at(3) - '0') * 10 + (in.at(4) - '0');
    std::int64_t offset = (static_cast<std::int64_t>(offset_hours) * 60 + offset_minutes) * 60;
    if (sign == '-') offset = -offset;
    // Whatever follows is only warned about by the tool.

    std::int64_t days = days_from_civil(year, month, 1) + (day - 1);
    std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    // The tool cannot tell this moment from mktime's error value and reports a nonexistent time.
    if (seconds == -1) return std::nullopt;
    return seconds;
}

}  // namespace pocavel::apps::bundles
