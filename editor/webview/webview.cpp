#include "editor/webview/webview.h"

#include <cmath>
#include <limits>
#include <optional>

namespace webhost {

namespace {

// The body that follows the name in every page stub: it takes a sequence number, keeps the
// promise's functions under it and posts the call to the host.
constexpr char kStubBody[] =
    "\n"
    "     var RPC = window._rpc = (window._rpc || {nextSeq: 1});\n"
    "     window[name] = function() {\n"
    "       var seq = RPC.nextSeq++;\n"
    "       var promise = new Promise(function(resolve, reject) {\n"
    "         RPC[seq] = {\n"
    "           resolve: resolve,\n"
    "           reject: reject,\n"
    "         };\n"
    "       });\n"
    "       window.external.invoke(JSON.stringify({\n"
    "         id: seq,\n"
    "         method: name,\n"
    "         params: Array.prototype.slice.call(arguments),\n"
    "       }));\n"
    "       return promise;\n"
    "     }\n"
    "   })()";

// The call's sequence number: an integer keeps its low 32 bits, a float is truncated toward
// zero, a boolean is 1 or 0. A float outside the 32-bit range cannot be converted and makes
// the message malformed, as does any other type.
std::optional<std::int32_t> sequenceNumber(const json& id)
{
    switch (id.type()) {
    case json::value_t::number_integer:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(id.get<std::int64_t>()));
    case json::value_t::number_unsigned:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(id.get<std::uint64_t>()));
    case json::value_t::number_float: {
        const double value = std::trunc(id.get<double>());
        if (!(value >= double(std::numeric_limits<std::int32_t>::min()) &&
              value <= double(std::numeric_limits<std::int32_t>::max())))
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    case json::value_t::boolean:
        return id.get<bool>() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

void ignoreResult(const json&) {}

// Holds a function's place in the map while the function runs: the function itself is kept
// aside, so binding its own name again cannot destroy it mid-call, and a nested call of the
// same name still reaches it.
struct RunningFunction {
    ScriptFunction* running;
    json operator()(Webview* view, std::int32_t seq, const std::string& name, const json& args) const
    {
        return (*running)(view, seq, name, args);
    }
};

} // namespace

Webview::~Webview() = default;

std::string functionStub(const std::string& name)
{
    return "(function() { var name = '" + name + "';" + kStubBody;
}

std::string compactJson(const json& value)
{
    // Invalid UTF-8 in a string becomes U+FFFD, so a result always reaches the page.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string settleScript(std::int32_t seq, std::int32_t status, const json& result)
{
    const std::string n = std::to_string(seq);
    const char* settle = status == 0 ? "].resolve(" : "].reject(";
    return "window._rpc[" + n + settle + compactJson(result) + "); delete window._rpc[" + n + "]";
}

void Webview::BindFunction(const std::string& name, ScriptFunction fn)
{
    AddInitScript(functionStub(name));
    functionMap[name] = std::move(fn);
}

void Webview::UnbindFunction(const std::string& name)
{
    const auto found = functionMap.find(name);
    if (found == functionMap.end())
        return;
    const std::string script = "delete window['" + name + "'];";
    AddInitScript(script);
    EvalJS(script, ignoreResult);
    functionMap.erase(name);
}

void Webview::HandleScriptMessage(const std::string& text)
{
    // Whatever goes wrong with one message ends its handling; the page's promise stays pending.
    try {
        const json call = json::parse(text, nullptr, false);
        if (!call.is_object())
            return;
        const auto id = call.find("id");
        if (id == call.end())
            return;
        const std::optional<std::int32_t> seq = sequenceNumber(*id);
        if (!seq)
            return;
        const auto method = call.find("method");
        if (method == call.end() || !method->is_string())
            return;
        const std::string name = method->get<std::string>();
        const auto params = call.find("params");
        const json args = params == call.end() ? json() : *params;

        const auto found = functionMap.find(name);
        if (found == functionMap.end() || !found->second)
            return;
        // The stored function itself is called, so what it keeps between calls stays with it.
        ScriptFunction running;
        running.swap(found->second);
        found->second = RunningFunction{&running};
        // It goes back in its place unless it was bound anew or unbound while it ran.
        auto putBack = [&] {
            const auto place = functionMap.find(name);
            if (place == functionMap.end())
                return;
            const auto* holder = place->second.target<RunningFunction>();
            if (holder && holder->running == &running)
                place->second.swap(running);
        };
        json result;
        try {
            result = running(this, *seq, name, args);
        } catch (...) {
            putBack();
            throw;
        }
        putBack();
        ResolveFunctionDispatch(*seq, 0, result);
    } catch (...) {
    }
}

void Webview::ResolveFunctionDispatch(std::int32_t seq, std::int32_t status, const json& result)
{
    Dispatch([this, seq, status, result] { EvalJS(settleScript(seq, status, result), ignoreResult); });
}

} // namespace webhost
