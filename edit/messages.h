// The one-line result messages that the submit actions leave in the status
// message. They are the tool's own texts, spelling included; every action
// takes its messages from here.
#ifndef CORVANE_EDIT_MESSAGES_H_
#define CORVANE_EDIT_MESSAGES_H_

namespace corvane {

// Why no configuration could be loaded: no path in the registry, or a file
// that cannot be read.
constexpr const char kMsgNoRegistry[] =
    "No registry configuration available! Run Registry configuration from the menu.";
constexpr const char kMsgConfigNotLoaded[] = "The specifiled CFG file can't be loaded.";
constexpr const char kMsgConfigSaved[] = "Configuration saved successfuly!";
constexpr const char kMsgRegistryProblem[] = "Can't save configuration - registry problem";
constexpr const char kMsgFileSaved[] = "CFG file saved!";
constexpr const char kMsgSaveFailed[] = "Error saving CFG file.";
constexpr const char kMsgInitFailure[] = "Init failure!";
constexpr const char kMsgEmptySiteUrl[] = "Empty site URL is not accepted!";
constexpr const char kMsgPortNotNumber[] = "Integer number required in the Port field!";
constexpr const char kMsgSiteExists[] =
    "Site with such URL and port already exists for redirection!";
constexpr const char kMsgEmptyMirrorUrl[] = "Empty URL for mirror site is not accepted!";
constexpr const char kMsgMirrorExists[] =
    "Redirection mirror with that URL and port already exists for that site!";
constexpr const char kMsgMirrorUrlExists[] =
    "Redirection mirror with that URL already exists for that site!";

// Messages of the checks that keep the file readable and the actions off
// entries that are gone.
constexpr const char kMsgNoSuchSite[] =
    "Site with such URL and port does not exist for redirection!";
constexpr const char kMsgNoSuchMirror[] =
    "Redirection mirror with that URL and port does not exist for that site!";
constexpr const char kMsgNameHeldBySetting[] =
    "That URL is the name of a setting in the CFG file - choose another one!";
constexpr const char kMsgColonInUrl[] =
    "Colon is not accepted in the URL - put the port number in the Port field!";
constexpr const char kMsgBarInUrl[] =
    "The character \"|\" is not accepted in the URL - put the port number in the Port field!";
constexpr const char kMsgControlInUrl[] =
    "Control characters and blanks are not accepted in the URL field!";
// The rules of a host name (its ASCII form), each named by its own message.
constexpr const char kMsgHostEmptyLabel[] =
    "The host name has an empty label - no two dots in a row, and none at its start or end!";
constexpr const char kMsgHostLabelHyphen[] =
    "A label of the host name begins or ends with a hyphen, which no label may!";
constexpr const char kMsgHostLabelTooLong[] =
    "A label of the host name is longer than 63 bytes, which no label may be!";
constexpr const char kMsgHostNameTooLong[] =
    "The host name is longer than 253 bytes, which no host name may be!";
constexpr const char kMsgSemicolonInUrl[] = "Semicolons are not accepted in the URL field!";
constexpr const char kMsgLineBreakInUrl[] = "Line breaks are not accepted in the URL field!";
constexpr const char kMsgBadKeyCharacter[] =
    "The URL holds a character that the CFG file cannot hold in a name!";
constexpr const char kMsgLeadingBlank[] = "URL starting with a blank is not accepted!";
constexpr const char kMsgKeyTooLong[] = "URL and port together may be at most 255 characters long!";
constexpr const char kMsgMainNotCreated[] = "Section MAIN can't be created in the CFG file!";
constexpr const char kMsgSiteListNotCreated[] =
    "Section REDIRLIST can't be created in the CFG file!";
constexpr const char kMsgLogLineBreak[] = "Line breaks are not accepted in the Log file field!";
constexpr const char kMsgLogControl[] =
    "Control characters are not accepted in the Log file field!";
constexpr const char kMsgLogTooLong[] = "Log file location may be at most 511 characters long!";
constexpr const char kMsgErrorPageLineBreak[] =
    "Line breaks are not accepted in the HTML file location field!";
constexpr const char kMsgErrorPageControl[] =
    "Control characters are not accepted in the HTML file location field!";
constexpr const char kMsgErrorPageTooLong[] =
    "HTML file location may be at most 511 characters long!";

// Messages of a change refused because the lock that serializes the
// changes of the CFG file could not be had.
constexpr const char kMsgConfigBusy[] =
    "The CFG file is being changed by another request - try again in a moment!";
constexpr const char kMsgConfigNotLockable[] =
    "Can't lock the CFG file - the lock file beside it can't be created!";

// A change that a browser says was sent from another web site.
constexpr const char kMsgCrossSite[] =
    "This change was sent from another web site and is refused - make it from these pages.";
// Form text in another encoding than the pages' own, UTF-8.
constexpr const char kMsgNotUtf8[] =
    "The form holds text that is not UTF-8 - nothing was changed. Send it from these pages.";
// A form or query field sent with a zero byte ("%00"), which would cut its
// text short: takes the field's name.
constexpr const char kMsgZeroByte[] =
    "The field %s holds a zero byte, which no text may hold - nothing was changed.";
constexpr const char kMsgZeroByteRead[] =
    "The field %s holds a zero byte, which no text may hold - nothing is shown.";
// A host name that IDNA refuses: takes the host and the library's reason.
constexpr const char kMsgBadHostName[] =
    "The host name \"%s\" is not a valid international domain name: %s!";

// A form whose body ended before the length the request announced: what
// came may be a different change than the one sent.
constexpr const char kMsgFormCut[] =
    "The form arrived cut short (shorter than its announced length) - nothing was changed. "
    "Send it again.";
// A change asked for by a plain link or image (GET, HEAD) instead of a form
// of these pages, which always post.
constexpr const char kMsgNotPosted[] =
    "Changes are made only by the forms of these pages - nothing was changed.";

// Saves that would harm the filter's access to the file. The owner and
// group messages take the file's owner or group, then the program's user
// twice; the path message takes the path. All texts put in are HTML-escaped.
constexpr const char kMsgSaveOtherNames[] =
    "Error saving CFG file: it has other names (hard links), which a save would leave with "
    "the old content - remove the other links. The file is unchanged.";
constexpr const char kMsgSaveOwnerNotKept[] =
    "Error saving CFG file: it belongs to the user %s, and this program (user %s) cannot give "
    "the new file that owner - make %s the owner of the file. The file is unchanged.";
constexpr const char kMsgSaveGroupNotKept[] =
    "Error saving CFG file: it belongs to the group %s, which this program (user %s) cannot "
    "give the new file - make the file's directory set-group-ID with that group, or add %s to "
    "the group. The file is unchanged.";
constexpr const char kMsgSaveEditedMeanwhile[] =
    "Error saving CFG file: another program rewrote it while this change was being made - load "
    "the page again and repeat the change. The file is as that program left it.";
// A farm's publish that did not happen: the file and history are as they were.
constexpr const char kMsgFarmUnreachable[] =
    "The farm's store cannot be reached, nothing was changed.";
// etcd's refusal of this tool (its user, password, certificate or a
// permission), as the farm's client words it: "etcd refused user ...".
constexpr const char kMsgFarmRefused[] = "%s - nothing was changed.";
constexpr const char kMsgFarmMoved[] =
    "Error saving CFG file: another instance of this tool changed the farm's configuration "
    "while this change was being made - load the page again and repeat the change. Nothing was "
    "changed.";
// A change refused because a setting is wrong (a farm setting that would
// have the change made on this host alone): the problem, naming the
// setting and its rule.
constexpr const char kMsgBadSetting[] =
    "A setting of this tool is wrong: %s - changes are refused until it is mended. Nothing "
    "was changed.";
// The farm's view that could not be read.
constexpr const char kMsgNoFarm[] =
    "No farm is configured: set CORVANE_FARM and CORVANE_ETCD_ENDPOINTS in the settings file "
    "(/etc/corvane/corvane.conf).";
constexpr const char kMsgFarmNotRead[] = "The farm's store cannot be reached.";
constexpr const char kMsgFarmReadRefused[] = "The farm's store cannot be read: %s.";
// A farm that holds no version its agents can take, and the way to fill it.
constexpr const char kMsgFarmEmpty[] =
    "The farm holds no version yet: its hosts keep the files they have. Publish this tool's "
    "file to it with \"corvanectl farm publish\".";
constexpr const char kMsgFarmDamaged[] =
    "The farm's current version record is damaged: its hosts keep the files they have. "
    "Publish this tool's file to it again with \"corvanectl farm publish\".";
// Takes what is damaged.
constexpr const char kMsgFarmDamagedRefused[] =
    "The farm's current version record is damaged (%s), nothing was changed: an administrator "
    "publishes this tool's file to it again with \"corvanectl farm publish\".";
// A host that cannot take in the farm's current version: a change built on
// its older file would undo the farm's. Takes the version and why.
constexpr const char kMsgFarmBehind[] =
    "The farm is at version %s, which this host cannot read: %s. Nothing was changed: an "
    "administrator repairs the farm from this tool's file with \"corvanectl farm publish\".";
// A publish whose answer and read-back were both lost: it may have been
// made. Takes the version's number.
constexpr const char kMsgFarmUnknown[] =
    "The farm did not answer whether version %s was saved; the next page shows it.";
// The summary of a version that publishes the file as it is.
constexpr const char kMsgPublishedSummary[] = "file published to the farm";
// The farm's own changes that did not happen.
constexpr const char kMsgNoFarmToPublish[] =
    "No farm is configured, so there is nothing to publish to. Nothing was changed.";
constexpr const char kMsgBadFarmHost[] =
    "A host's name is letters, digits, '.', '_' and '-' - nothing was changed.";
constexpr const char kMsgNoSuchHost[] = "The farm knows no host %s - nothing was changed.";
constexpr const char kMsgHostStillAlive[] =
    "The host %s still reports to the farm: stop its agent first, then forget it. Nothing was "
    "changed.";
constexpr const char kMsgFarmSettingWrong[] =
    "The farm cannot be shown, and every change is refused: %s.";
constexpr const char kMsgConfigFileUnusable[] =
    "The path is stored, but the CFG file \"%s\" can neither be read nor created - check that "
    "its directory exists and that this program may write there.";

// A CFG file that could be read only in part: the warning above every page,
// and the refusal of a change, which would save the tree without the parts
// that were passed over.
constexpr const char kMsgReadInPart[] =
    "The CFG file could not be read completely - it is shown as far as it could be read, "
    "and changes are not saved until the file is repaired.";
constexpr const char kMsgNotSavedReadInPart[] =
    "The change is not saved, because the CFG file could not be read completely!";
// Takes the first line passed over and what was wrong with it.
constexpr const char kMsgNotSavedReadInPartAt[] =
    "The change is not saved, because the CFG file could not be read completely - line %s was "
    "not read (%s)!";
// A line longer than the reader takes: the filter reads such a line in
// pieces and would take each piece after the first as a line of its own.
constexpr const char kMsgLineTooLong[] =
    "more than the 1021 bytes a line may hold before its line end";

// Where a partly read file went wrong: the lines passed over (the first few
// of them), each with what was wrong.
constexpr const char kMsgLinesNotRead[] = "Lines not read:";
constexpr const char kMsgLineNotRead[] = " line %d (%s)";
constexpr const char kMsgMoreLinesNotRead[] = " and %d more";

// The change history. Texts put in are HTML-escaped.
constexpr const char kMsgNotRecorded[] =
    "The change is saved, but it could not be recorded in the change history.";
// After a removal, before its undo form: the version and its summary,
// which names what was removed.
constexpr const char kMsgRemoved[] = "Recorded as version %lld: %s.";
constexpr const char kMsgRestored[] = "Version %lld restored! CFG file saved!";
constexpr const char kMsgUndone[] = "Version %lld undone! CFG file saved!";
// An undo that would take back a later change too: the version undone, the
// later one and who made it.
constexpr const char kMsgUndoMeetsLater[] =
    "Version %s cannot be undone: version %s by %s changed the same entries since - nothing was "
    "changed.";
constexpr const char kMsgUndoMeetsOutside[] =
    "Version %s cannot be undone: the same entries were changed outside this tool since - nothing "
    "was changed.";
constexpr const char kMsgUndoFirst[] =
    "Version %s is the first one kept: there is nothing before it to go back to!";
constexpr const char kMsgUnsignedUser[] = "a user not signed in";
constexpr const char kMsgNoSuchVersion[] = "Version %s is not in the change history!";
// A version whose file is there but cannot be read: in the list, and
// when it is opened or restored.
constexpr const char kMsgVersionDamagedMark[] = "(damaged: its file cannot be read)";
constexpr const char kMsgVersionDamaged[] =
    "Version %s is in the change history, but its file is damaged and cannot be read!";
constexpr const char kMsgHistoryOff[] =
    "No change history is kept (CORVANE_HISTORY_VERSIONS is 0).";
// The after-save command: takes the command's path and what went wrong.
// A host whose Unicode form mixes scripts ("p\u0430ypal.com" with a
// Cyrillic "a"): beside it on the site's page, and in an API change's note.
constexpr const char kMsgMixedScripts[] =
    "Mixes letters of different scripts, as look-alike names do: check that it is the name meant.";
constexpr const char kMsgMixedScriptsNote[] =
    "The name %s mixes letters of different scripts, as look-alike names do: check that it is "
    "the name meant.";
// A mirror's weight outside its range is saved at the nearer end of it.
constexpr const char kMsgWeightClamped[] =
    "The weight %d was saved as %d: a mirror's weight runs from 1 to 10.";
constexpr const char kMsgAfterSaveFailed[] =
    "The command after saving (%s) %s - the CFG file is saved.";

// The summary of several changes made as one version: the number of
// changes, then how many of each kind ("12 changes: 3 sites added, 8
// mirrors changed, 1 site removed"). Each kind is said in the singular for
// one and in the plural for more, its number put in.
constexpr const char kMsgCountedChanges[] = "%d changes: ";
constexpr const char kMsgCountedChange[] = "%d change: ";
struct CountedKindText {
  const char* one;
  const char* more;
};
constexpr CountedKindText kMsgCountedKinds[] = {
    {"general options set", "general options set %d times"},
    {"%d site added", "%d sites added"},
    {"%d site changed", "%d sites changed"},
    {"%d site removed", "%d sites removed"},
    {"%d mirror added", "%d mirrors added"},
    {"%d mirror changed", "%d mirrors changed"},
    {"%d mirror removed", "%d mirrors removed"},
    {"%d version restored", "%d versions restored"},
    {"%d version undone", "%d versions undone"},
};
// Roles (edit/roles.h). A refused change takes the user, the role and what
// the role may not do; the notes and the page without access take the user
// and the roles file's path. All texts put in are HTML-escaped.
constexpr const char kMsgForbidden[] = "%s, whose role is %s, may not %s - nothing was changed.";
constexpr const char kMsgMayNotChange[] = "change anything";
constexpr const char kMsgMayNotSetPath[] = "change the path of the CFG file";
constexpr const char kMsgMayNotGeneral[] = "change the general options";
constexpr const char kMsgMayNotFarm[] = "publish to the farm or forget its hosts";
constexpr const char kMsgMayNotSite[] =
    "change the site %s, which matches none of its patterns (%s)";
// The first text put in is the verb: "restore" or "undo".
constexpr const char kMsgMayNotRestoreGeneral[] =
    "%s a version whose difference reaches beyond the sites (version %lld)";
constexpr const char kMsgMayNotRestoreSite[] =
    "%s version %lld, which changes the site %s outside its patterns (%s)";
// Above a version's restore button that an editor's role does not allow.
constexpr const char kMsgMayNotRestoreThis[] =
    "restore this version, whose change reaches beyond the sites it may change";
// Above the list of sites to remove, for an editor with patterns.
constexpr const char kMsgRemoveOnlyYours[] =
    "Signed in as %s, whose role is %s: you may remove only the sites that match its "
    "patterns (%s), so the others are shown disabled.";
constexpr const char kMsgRolesBroken[] =
    "The roles file %s is malformed at line %s: %s - every change is refused until it is "
    "repaired.";
constexpr const char kMsgRolesUnreadable[] =
    "The roles file %s cannot be used: %s - every change is refused until it is repaired.";
constexpr const char kMsgViewerNote[] = "Signed in as %s: you may view, not change";
// Above a form outside an editor's role, which the page shows disabled:
// the user, the role and what the role may not do.
constexpr const char kMsgNotYours[] =
    "Signed in as %s, whose role is %s: you may not %s, so what follows is shown disabled.";
constexpr const char kMsgNoAccess[] =
    "The user %s has no access to this tool: the roles file %s does not name it. An "
    "administrator grants access with a line such as \"viewer %s\" in that file.";
constexpr const char kMsgNoAccessRolesUnreadable[] =
    "Nobody has access to this tool: the roles file %s cannot be used: %s. An administrator "
    "repairs it, or points CORVANE_ROLES at the right file.";
constexpr const char kMsgNoUser[] =
    "Nobody is signed in, and the roles file %s lets in only the users it names - sign in "
    "through the web server's login.";

}  // namespace corvane

#endif  // CORVANE_EDIT_MESSAGES_H_
