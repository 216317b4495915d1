// How texts from the configuration file are shown in the pages and found
// again from what a browser posts back. The pages are UTF-8. A text that is
// UTF-8 is shown as it is. A text with bytes that are not (a file written
// before, in Latin-1, say) is shown with each such byte as "\xHH", so that
// it stays legible and the browser posts back exactly what it showed: the
// entry is found again from that form, and a field posted back unchanged
// keeps the stored bytes. Nothing is rewritten into other bytes.
#ifndef CORVANE_EDIT_SHOWN_TEXT_H_
#define CORVANE_EDIT_SHOWN_TEXT_H_

namespace corvane {

class Section;

// The shown form of `stored` (null reads as empty), as a new heap text
// (ReleaseText), or null when memory runs out.
char* ShownText(const char* stored);

// Writes the shown form of `stored`, HTML-escaped.
void WriteShown(const char* stored);

// True when `posted` is what the pages show for `stored` and `stored` is
// not UTF-8: a field posted back unchanged, which stands for the stored
// bytes.
bool StandsForStored(const char* stored, const char* posted);

// `stored` when `posted` stands for it (see StandsForStored), else `posted`.
inline const char* KeptOrPosted(const char* stored, const char* posted) {
  return StandsForStored(stored, posted) ? stored : posted;
}

// The subsection of `parent` that a posted key names: the one of that name
// (letter case aside), else one whose name is not UTF-8 and is shown as
// `posted`; EmptySection() when none.
Section& ShownChild(const Section& parent, const char* posted);

}  // namespace corvane

#endif  // CORVANE_EDIT_SHOWN_TEXT_H_
