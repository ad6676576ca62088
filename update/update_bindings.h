#pragma once
// The page's four update functions: each carries out its request on the update checker and
// answers with the state after it.

#include "editor/webview/webview.h"
#include "update/update_records.h"

namespace VarnossQZ {

class UpdateChecker;

class UpdateBindings : public webhost::Bindings {
public:
    // Binds the functions to the process-wide checker.
    void Bind(webhost::Webview* view) override;
};

// "getUpdateCheckResult", "setUpdateCheckEnabled", "remindUpdateLater", "skipUpdateVersion".
void bindUpdateFunctions(webhost::Webview* view, UpdateChecker* checker);

// The page's result object; the three texts only when a newer version is known.
webhost::json snapshotToJson(const UpdateCheckSnapshot& snapshot);

} // namespace VarnossQZ
