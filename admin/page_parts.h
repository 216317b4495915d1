// Small pieces that several pages write the same way.
#ifndef CORVANE_ADMIN_PAGE_PARTS_H_
#define CORVANE_ADMIN_PAGE_PARTS_H_

namespace corvane {

struct Rollout;

// A bold section title in a paragraph of its own, marked as a heading of
// the second level: "<p><b ...>title</b></p>" and a line feed.
void WriteSectionTitle(const char* title);

// The "Disable" checkbox with its value "ON": ticked, the input line at
// `indent` followed by `after`; not ticked, an empty line first, then the
// input line, then `after`. A label opens just before the input; the caller
// writes the checkbox's text and closes the label.
void WriteDisableCheckbox(bool ticked, const char* indent, const char* after);

// Writes " (text)" with `key` (a site or mirror key, or a URL) in its
// Unicode form when its host is stored in ASCII form ("xn--..."), so that
// the administrator recognises it; nothing otherwise. Where the page allows
// elements (not in an option), `inSpan` puts it in a span of its own, so
// that the text around it stays as it was.
void WriteUnicodeHost(const char* key, bool inSpan);

// The Farm page's rollout (farm_page.cpp): a sentence with its state, since
// when, and a halt's reason; then one bar a wave (applied, failed and
// waiting hosts as parts of its width), the counts beside each bar and the
// whole in the picture's text alternative.
void WriteRolloutState(const Rollout& rollout);

// True when a posted checkbox text is "ON" in any letter case.
bool IsTicked(const char* text);

// A whole number from 0 (digits only, as a page number or a version number
// is posted), or -1.
long long ReadWholeNumber(const char* text);

}  // namespace corvane

#endif  // CORVANE_ADMIN_PAGE_PARTS_H_
