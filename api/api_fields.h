// The bodies of the JSON API's writes as edits: the fields each write
// takes, and how the fields given, with what is stored for those not
// given, fill the edit. The single writes and the batch read their
// operations with these, so that an operation means the same in both.
#ifndef CORVANE_API_API_FIELDS_H_
#define CORVANE_API_API_FIELDS_H_

#include <rapidjson/document.h>

#include "api/api_write.h"
#include "base/text_functions.h"
#include "edit/edits.h"

namespace corvane {

class Section;

namespace api {

inline constexpr BodyField kGeneralFields[] = {
    {"disabled", FieldType::kBoolean},
    {"logFile", FieldType::kText},
    {"allDisabledPage", FieldType::kText},
};
inline constexpr BodyField kSiteFields[] = {
    {"url", FieldType::kText},
    {"port", FieldType::kWholeNumber},
    {"disabled", FieldType::kBoolean},
};
inline constexpr BodyField kMirrorFields[] = {
    {"url", FieldType::kText},
    {"port", FieldType::kWholeNumber},
    {"weight", FieldType::kWholeNumber},
    {"disabled", FieldType::kBoolean},
};
inline constexpr int kGeneralFieldCount = sizeof kGeneralFields / sizeof kGeneralFields[0];
inline constexpr int kSiteFieldCount = sizeof kSiteFields / sizeof kSiteFields[0];
inline constexpr int kMirrorFieldCount = sizeof kMirrorFields / sizeof kMirrorFields[0];
// The most fields a write takes.
inline constexpr int kMostFields = 4;

// Takes the general options out of `body`: all of them, and paths the file
// can hold; false after the problem is answered.
bool TakeGeneralFields(const rapidjson::Value& body, const rapidjson::Value** values);

// Takes the fields of a write that makes an edit of `kind` out of `body`
// into `values` (kMostFields slots): the general options whole, a site's
// or a mirror's fields as given, none for a removal. False after the 400
// problem is answered.
bool TakeEditFields(EditKind kind, const rapidjson::Value& body, const rapidjson::Value** values);

// Fills `edit` (its kind, its fields) for `kind` from `values` as
// TakeEditFields took them, and what they do not give from what is stored:
// `site` and `mirror` as found for a change (null otherwise). A URL shown
// for a stored one is held in `storedUrl`. The keys that name the site and
// mirror are the caller's to set.
void FillEdit(EditKind kind, const rapidjson::Value* const* values, const Section* site,
              const Section* mirror, Edit* edit, HeldText* storedUrl);

}  // namespace api
}  // namespace corvane

#endif  // CORVANE_API_API_FIELDS_H_
