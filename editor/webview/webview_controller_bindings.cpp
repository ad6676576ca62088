/*
 * Lets the page's script read and edit the controller's parameters, select units and send messages
 * to the processor. The constructor fills a table of named functions, and Bind hands them to a web
 * view; a call then checks the thread, reads its JSON arguments and goes on to the controller. The
 * way back is the proxy: a subscribed parameter that changes notifies it, and it runs a script
 * call in the page. Bind has to come before subscriptions, since it creates the proxy.
 * DetachWebview only silences the proxy, while UnsubscribeAll takes it off the parameters.
 */
#include "editor/webview/webview_controller_bindings.h"

#include "sdk/vst3/iunits.h"
#include "sdk/vst3/string_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace webhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Registered as a dependent of every subscribed parameter; pushes each change to the page.
class ParameterDependenciesProxy : public FObject {
public:
    explicit ParameterDependenciesProxy(Webview* target) : targetWebview(target) {}
    ~ParameterDependenciesProxy() override = default;

    void PLUGIN_API update(FUnknown* changedUnknown, int32 message) override
    {
        // A null target means that the web view is detached while the subscriptions live on, so
        // the change is dropped.
        if (!targetWebview || message != kChanged)
            return;
        auto* parameter = dynamic_cast<Parameter*>(FObject::unknownToObject(changedUnknown));
        if (!parameter)
            return;
        // JSON text is also a valid script expression, so it goes into the call as the argument
        // without further quoting.
        const std::string text = compactJson(WebviewControllerBindings::MakeParameterObject(parameter));
        targetWebview->EvalJS("notifyParameterChange(" + text + ");", [](const json&) {});
    }

    // Not owned; null from DetachWebview until the next Bind.
    Webview* targetWebview;
};

namespace {

// A call whose arguments cannot be read; the bridge drops it without an answer.
struct BadArgument : std::invalid_argument {
    BadArgument() : std::invalid_argument("unreadable script argument") {}
};

const json& element(const json& args, std::size_t index)
{
    if (!args.is_array() || index >= args.size())
        throw BadArgument();
    return args[index];
}

// An integer keeps its low 32 bits; a float is truncated toward zero to a 32-bit signed value
// and taken as unsigned (one outside that range cannot be read); a boolean is 1 or 0.
ParamID idFrom(const json& value)
{
    switch (value.type()) {
    case json::value_t::number_integer:
        // Going through 64 unsigned bits makes the wrap well defined: -1 becomes 4294967295.
        return static_cast<ParamID>(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    case json::value_t::number_unsigned:
        return static_cast<ParamID>(value.get<std::uint64_t>());
    case json::value_t::number_float: {
        const double truncated = std::trunc(value.get<double>());
        // The condition is negated so that NaN, for which both comparisons are false, is refused
        // too. 7.9 gives 7 and -1.9 gives 4294967295, but 3000000000.0 is refused although the
        // integer 3000000000 is accepted.
        if (!(truncated >= double(std::numeric_limits<std::int32_t>::min()) &&
              truncated <= double(std::numeric_limits<std::int32_t>::max())))
            throw BadArgument();
        // The step through int32 is needed because converting a negative double straight to an
        // unsigned type is undefined.
        return static_cast<ParamID>(static_cast<std::int32_t>(truncated));
    }
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    default:
        throw BadArgument();
    }
}

ParamID idArgument(const json& args, std::size_t index)
{
    return idFrom(element(args, index));
}

double valueArgument(const json& args, std::size_t index)
{
    const json& value = element(args, index);
    // Stricter than an id: a boolean is refused here.
    if (!value.is_number())
        throw BadArgument();
    return value.get<double>();
}

// The ids of "getParameterObjects": the elements of an array, the member values of an object,
// a single number or boolean; nothing for null.
std::vector<ParamID> idsFrom(const json& value)
{
    std::vector<ParamID> ids;
    if (value.is_array() || value.is_object()) {
        // One unreadable element drops the whole call: [1, null] throws, though null alone gives
        // an empty list.
        for (const json& item : value)
            ids.push_back(idFrom(item));
    } else if (!value.is_null()) {
        ids.push_back(idFrom(value));
    }
    return ids;
}

// The JSON type picks the attribute type, so the receiver has to read each key with the matching
// getter: 1 is stored as an integer, 1.5 as a float and true as the integer 1.
void setAttribute(IAttributeList& attributes, const std::string& key, const json& value)
{
    switch (value.type()) {
    case json::value_t::number_float:
        attributes.setFloat(key.c_str(), value.get<double>());
        break;
    case json::value_t::number_integer:
        attributes.setInt(key.c_str(), value.get<std::int64_t>());
        break;
    case json::value_t::number_unsigned:
        attributes.setInt(key.c_str(), static_cast<std::int64_t>(value.get<std::uint64_t>()));
        break;
    case json::value_t::boolean:
        attributes.setInt(key.c_str(), value.get<bool>() ? 1 : 0);
        break;
    case json::value_t::string: {
        const std::u16string text = StringConvert::convert(value.get<std::string>());
        // 127 code units and the terminator fill a String128; a longer text is left out rather
        // than cut.
        if (text.size() <= 127)
            attributes.setString(key.c_str(), text.c_str());
        break;
    }
    case json::value_t::binary: {
        const auto& bytes = value.get_binary();
        attributes.setBinary(key.c_str(), bytes.data(), static_cast<uint32>(bytes.size()));
        break;
    }
    // Null and nested arrays or objects have no matching attribute type, so their key is absent
    // from the message.
    default:
        break;
    }
}

json boolResult(tresult result)
{
    return result == kResultOk;
}

std::string text128(const String128 text)
{
    return StringConvert::convert(text, 128);
}

} // namespace

// The controller is kept as a plain pointer and not released here, so it has to stay valid while
// the script functions can be called.
WebviewControllerBindings::WebviewControllerBindings(EditController* controller)
    : threadChecker(ThreadChecker::create()), controller(controller)
{
    AddMember("getParameterObject", &WebviewControllerBindings::getParameterObject);
    AddMember("getParameterObjects", &WebviewControllerBindings::getParameterObjects);
    AddMember("subscribeParameter", &WebviewControllerBindings::subscribeParameter);
    AddMember("setParamNormalized", &WebviewControllerBindings::setParamNormalized);
    AddMember("normalizedParamToPlain", &WebviewControllerBindings::normalizedParamToPlain);
    AddMember("getParamNormalized", &WebviewControllerBindings::getParamNormalized);
    AddMember("beginEdit", &WebviewControllerBindings::beginEdit);
    AddMember("performEdit", &WebviewControllerBindings::performEdit);
    AddMember("endEdit", &WebviewControllerBindings::endEdit);
    AddMember("getParameterCount", &WebviewControllerBindings::getParameterCount);
    AddMember("getSelectedUnit", &WebviewControllerBindings::getSelectedUnit);
    AddMember("selectUnit", &WebviewControllerBindings::selectUnit);
    AddMember("sendMessage", &WebviewControllerBindings::sendMessage);
}

WebviewControllerBindings::~WebviewControllerBindings()
{
    // Comes first because it needs the ids, the controller and the proxy; the parameters must let
    // go of the proxy before it is destroyed.
    UnsubscribeAll();
    subscribedIds.clear();
    proxy.reset();
    functionTable.clear();
    threadChecker.reset();
}

void WebviewControllerBindings::AddBinding(const std::string& name, ScriptFunction fn)
{
    functionTable.emplace_back(name, std::move(fn));
}

void WebviewControllerBindings::AddMember(const std::string& name, Member member)
{
    // The captured this ties the bound functions to the lifetime of this object: they must not be
    // called once it is destroyed.
    AddBinding(name, [this, member](Webview* view, std::int32_t, const std::string&, const json& args) {
        threadChecker->test();
        return (this->*member)(view, args);
    });
}

void WebviewControllerBindings::Bind(Webview* view)
{
    for (const auto& [name, fn] : functionTable)
        view->BindFunction(name, fn);
    // The existing proxy is pointed at the new view instead of being replaced, so the parameters
    // that hold it as a dependent keep working and earlier subscriptions carry over.
    if (proxy)
        proxy->targetWebview = view;
    else
        proxy = std::make_unique<ParameterDependenciesProxy>(view);
}

void WebviewControllerBindings::DetachWebview()
{
    if (proxy)
        proxy->targetWebview = nullptr;
}

void WebviewControllerBindings::UnsubscribeAll()
{
    if (!proxy || !controller)
        return;
    // Ids are looked up again rather than kept as pointers, so a parameter that the controller no
    // longer has is skipped.
    for (ParamID id : subscribedIds)
        if (Parameter* parameter = controller->getParameterObject(id))
            parameter->removeDependent(proxy.get());
    subscribedIds.clear();
}

json WebviewControllerBindings::MakeParameterObject(Parameter* parameter)
{
    const ParameterInfo& info = parameter->getInfo();
    // Unlike the titles, the units go out as numbers, one for each of the 128 code units of the
    // array, terminator included: dB begins 100, 66, 0.
    json units = json::array();
    for (const TChar unit : info.units)
        units.push_back(static_cast<std::uint32_t>(unit));
    json object = {
        {"normalized", parameter->getNormalized()},
        {"precision", parameter->getPrecision()},
        {"unitID", info.unitId},
        {"info",
         {
             {"id", info.id},
             {"title", text128(info.title)},
             {"stepCount", info.stepCount},
             {"flags", info.flags},
             {"defaultNormalizedValue", info.defaultNormalizedValue},
             {"units", std::move(units)},
             {"shortTitle", text128(info.shortTitle)},
         }},
    };
    const bool isRange = parameter->isA(RangeParameter::getFClassID());
    object["isRangeParameter"] = isRange;
    // The limits are in plain units and exist only for range parameters, so the page has to test
    // isRangeParameter before it reads min or max.
    if (isRange) {
        if (auto* range = dynamic_cast<RangeParameter*>(parameter)) {
            object["min"] = range->getMin();
            object["max"] = range->getMax();
        }
    }
    return object;
}

// ---- the script functions -------------------------------------------------------------------

json WebviewControllerBindings::getParameterObject(Webview*, const json& args)
{
    const ParamID id = idArgument(args, 0);
    Parameter* parameter = controller->getParameterObject(id);
    return parameter ? MakeParameterObject(parameter) : json();
}

json WebviewControllerBindings::getParameterObjects(Webview*, const json& args)
{
    const std::vector<ParamID> ids = idsFrom(element(args, 0));
    // Stays null, not an empty array, when none of the ids is known.
    json result;
    for (ParamID id : ids) {
        Parameter* parameter = controller->getParameterObject(id);
        if (!parameter)
            continue;
        if (!result.is_array())
            result = json::array();
        // The result is indexed by id and not by position in the request, with null in the gaps:
        // ids 2 and 0 give [object, null, object].
        while (result.size() <= id)
            result.push_back(nullptr);
        result[id] = MakeParameterObject(parameter);
    }
    return result;
}

json WebviewControllerBindings::subscribeParameter(Webview*, const json& args)
{
    const ParamID id = idArgument(args, 0);
    Parameter* parameter = controller->getParameterObject(id);
    // Null instead of true tells the page that the id is unknown or that Bind has not run yet.
    if (!parameter || !proxy)
        return json();
    parameter->addDependent(proxy.get());
    if (std::find(subscribedIds.begin(), subscribedIds.end(), id) == subscribedIds.end())
        subscribedIds.push_back(id);
    return true;
}

json WebviewControllerBindings::setParamNormalized(Webview*, const json& args)
{
    const ParamID id = idArgument(args, 0);
    const double value = valueArgument(args, 1);
    // Sets the controller's own value; telling the host about a user's change is the task of
    // performEdit.
    return boolResult(controller->setParamNormalized(id, value));
}

json WebviewControllerBindings::normalizedParamToPlain(Webview*, const json& args)
{
    const ParamID id = idArgument(args, 0);
    const double value = valueArgument(args, 1);
    return controller->normalizedParamToPlain(id, value);
}

json WebviewControllerBindings::getParamNormalized(Webview*, const json& args)
{
    return controller->getParamNormalized(idArgument(args, 0));
}

// A user's gesture is beginEdit, then performEdit for each new value, then endEdit, all with the
// same id; the host uses the brackets to group the changes, for example when recording automation.
json WebviewControllerBindings::beginEdit(Webview*, const json& args)
{
    return boolResult(controller->beginEdit(idArgument(args, 0)));
}

json WebviewControllerBindings::performEdit(Webview*, const json& args)
{
    const ParamID id = idArgument(args, 0);
    const double value = valueArgument(args, 1);
    return boolResult(controller->performEdit(id, value));
}

json WebviewControllerBindings::endEdit(Webview*, const json& args)
{
    return boolResult(controller->endEdit(idArgument(args, 0)));
}

json WebviewControllerBindings::getParameterCount(Webview*, const json&)
{
    return controller->getParameterCount();
}

json WebviewControllerBindings::getSelectedUnit(Webview*, const json&)
{
    const auto units = queryInterfaceOf<IUnitInfo>(static_cast<IEditController*>(controller));
    // A controller without unit support counts as having just the root unit.
    return units ? units->getSelectedUnit() : kRootUnitId;
}

json WebviewControllerBindings::selectUnit(Webview*, const json& args)
{
    // The cast back to signed restores negative ids: -1 was read as 4294967295 and becomes -1
    // again.
    const auto unitId = static_cast<UnitID>(idArgument(args, 0));
    const auto units = queryInterfaceOf<IUnitInfo>(static_cast<IEditController*>(controller));
    // The page gets the numeric result code here and not a boolean, so success is kResultOk, which
    // is 0 and counts as false in script.
    return units ? units->selectUnit(unitId) : kNotImplemented;
}

json WebviewControllerBindings::sendMessage(Webview*, const json& args)
{
    const json& id = element(args, 0);
    if (!id.is_string())
        throw BadArgument();
    // Both arguments are checked before a message is allocated, so a bad call sends nothing. The
    // second one has to be present, but may be null for a message without attributes.
    const json& attributes = element(args, 1);

    // allocateMessage returns a reference that belongs to the caller; owned takes it over without
    // adding another, and it is released on return.
    IPtr<IMessage> message = owned(controller->allocateMessage());
    if (!message)
        return true;
    message->setMessageID(id.get<std::string>().c_str());
    if (IAttributeList* list = message->getAttributes()) {
        if (attributes.is_object()) {
            for (const auto& [key, value] : attributes.items())
                setAttribute(*list, key, value);
        } else if (attributes.is_array()) {
            // Array elements are keyed by position: ["a", 2] gives the string a under "0" and the
            // integer 2 under "1".
            for (std::size_t i = 0; i < attributes.size(); ++i)
                setAttribute(*list, std::to_string(i), attributes[i]);
        } else if (!attributes.is_null()) {
            setAttribute(*list, std::string(), attributes);
        }
    }
    // The send result is not passed on, so true tells the page only that its arguments were
    // readable.
    controller->sendMessage(message);
    return true;
}

} // namespace webhost
