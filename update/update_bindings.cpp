/*
 * Connects the page's functions to an update checker. Each handler makes at most one change, then
 * takes a new snapshot and returns it as JSON, so the page sees the state after its own request.
 * The handlers keep the bare checker pointer, so the checker must outlive them.
 */
#include "update/update_bindings.h"

#include "update/update_checker.h"

namespace VarnossQZ {

using webhost::json;

namespace {

// The call's first argument when it has the wanted type.
const json* firstArgument(const json& args, json::value_t type)
{
    // The type must match exactly: the number 1 or the text "true" is no boolean. The pointer
    // returned points into args and is good only during the call.
    if (!args.is_array() || args.empty() || args[0].type() != type)
        return nullptr;
    return &args[0];
}

} // namespace

void UpdateBindings::Bind(webhost::Webview* view)
{
    bindUpdateFunctions(view, UpdateChecker::instance());
}

void bindUpdateFunctions(webhost::Webview* view, UpdateChecker* checker)
{
    view->BindFunction("getUpdateCheckResult", [checker](webhost::Webview*, std::int32_t, const std::string&,
                                                         const json&) { return snapshotToJson(checker->snapshot()); });
    view->BindFunction("setUpdateCheckEnabled",
                       [checker](webhost::Webview*, std::int32_t, const std::string&, const json& args) {
                           // A missing or mistyped argument changes nothing, and the page still
                           // gets the current state.
                           if (const json* enabled = firstArgument(args, json::value_t::boolean))
                               checker->setEnabled(enabled->get<bool>());
                           return snapshotToJson(checker->snapshot());
                       });
    view->BindFunction("remindUpdateLater", [checker](webhost::Webview*, std::int32_t, const std::string&, const json&) {
        checker->remindLater();
        return snapshotToJson(checker->snapshot());
    });
    view->BindFunction("skipUpdateVersion",
                       [checker](webhost::Webview*, std::int32_t, const std::string&, const json& args) {
                           if (const json* version = firstArgument(args, json::value_t::string))
                               checker->skipVersion(version->get<std::string>());
                           return snapshotToJson(checker->snapshot());
                       });
}

json snapshotToJson(const UpdateCheckSnapshot& snapshot)
{
    // The snapshot holds the server's version even when it is not newer. If 1.2.0 runs and the
    // server names 1.2.0, the page gets empty texts.
    const bool available = snapshot.updateAvailable;
    return json{{"checked", snapshot.checked},
                {"downloadUrl", available ? snapshot.downloadUrl : std::string()},
                {"enabled", snapshot.enabled},
                {"latestVersion", available ? snapshot.latestVersion : std::string()},
                {"notes", available ? snapshot.notes : std::string()},
                {"show", snapshot.show},
                {"updateAvailable", available}};
}

} // namespace VarnossQZ
