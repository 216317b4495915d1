/*
 * Looks names and codes up by walking the constant tables from the top, so the first matching row
 * wins and a miss gives NoAction, an empty string or null.
 */
#include "admin/actions.h"

#include "base/text_functions.h"
#include "request/request_param.h"
#include "request/request_reader.h"

namespace corvane {

int FindActionCode(const char* name) {
  for (const ActionRow& row : ActionTable) {
    if (CompareExact(row.name, name) == 0) return row.code;
  }
  return NoAction;
}

const char* ActionNameOf(int code) {
  for (const ActionRow& row : ActionTable) {
    if (row.code == code) return row.name;
  }
  return "";
}

const char* FindErrorMessage(int code) {
  for (const ErrorRow& row : ErrorTable) {
    if (row.code == code) return row.message;
  }
  return nullptr;
}

int ActionCodeOfQuery(const char* queryText, const char* actionParam) {
  RequestParamList query;
  TextSource source(queryText);
  ItemReader reader(source, kFormSeparator);
  StoreItems(reader, query, 0);
  // With a repeated parameter the first value counts: Action=General&Action=DoGeneral gives 201, a
  // page.
  return FindActionCode(query.GetParam(actionParam).GetText());
}

}  // namespace corvane
