// The controller's script functions as the page calls them: parameter objects, subscriptions and
// their pushes, values and edits, units, and typed messages to the processor.

#include "editor/webview/webview_controller_bindings.h"

#include "core/param_ids.h"
#include "core/parameters.h"

#include "component_handler.h"
#include "host_application.h"
#include "host_object.h"
#include "messages.h"
#include "recording_webview.h"

#include "sdk/vst3/string_convert.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using webhost::json;
using qzhost::RecordingWebview;

namespace {

// These parameters share one container with the product's, so their ids must not occur among the
// product's own.
constexpr ParamID kListId = 5000;
constexpr ParamID kPlainId = 5001;
constexpr ParamID kSdkRangeId = 5002;

// The product's parameters, and one of each SDK class beside them.
class TestController : public EditControllerEx1 {
public:
    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        // The base class runs first because it takes over the host context. Its result is returned
        // at the end, after the parameters have been added.
        const tresult result = EditControllerEx1::initialize(context);
        VarnossQZ::registerParameters(parameters);
        auto* list = new StringListParameter(u"Mode", kListId);
        list->appendString(u"A");
        list->appendString(u"B");
        // The container takes ownership of the parameters passed by raw pointer, so nothing here
        // deletes them.
        parameters.addParameter(list);
        parameters.addParameter(new Parameter(u"Plain", kPlainId, u"ms", 0.25));
        // The default of a RangeParameter is a plain value, 1000 Hz, while that of the Parameter
        // above is normalized, 0.25.
        parameters.addParameter(new RangeParameter(u"Range", kSdkRangeId, u"Hz", 20, 20000, 1000));
        return result;
    }
};

// The processor's end of the connection: keeps every message it is sent.
class RecordingPeer : public qzhost::HostObject<IConnectionPoint> {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        // The IPtr adds a reference, so the message and its attributes stay readable after the
        // sender has released its own.
        messages.push_back(IPtr<IMessage>(message));
        return kResultOk;
    }
    std::vector<IPtr<IMessage>> messages;
};

class ControllerBindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The controller must be initialized before the bindings are used, since its parameters
        // come into being there. The peer is connected so that sendMessage has a receiver.
        ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
        ASSERT_EQ(controller->connect(peer), kResultOk);
        bindings.Bind(&view);
    }
    // This runs before the fixture's members are destroyed, so the bindings still exist while the
    // controller gives up its parameters.
    void TearDown() override { controller->terminate(); }

    // An empty optional means that the page's call got no answer; a json null inside it is an
    // answer. Many tests below depend on that difference.
    std::optional<json> call(const std::string& name, const json& params) { return view.result(name, params); }
    int pushes() const
    {
        // Counts the scripts that start with the notify call and skips those that settle a page
        // call. It looks at the fixture's view only and goes on counting until scripts is cleared.
        return int(std::count_if(view.scripts.begin(), view.scripts.end(),
                                 [](const std::string& s) { return s.rfind("notifyParameterChange(", 0) == 0; }));
    }

    IPtr<qzhost::HostApplication> host = owned(new qzhost::HostApplication(false));
    IPtr<RecordingPeer> peer = owned(new RecordingPeer);
    IPtr<TestController> controller = owned(new TestController);
    RecordingWebview view;
    // Declared last and so destroyed first, while the controller and the view that it points to
    // still exist.
    webhost::WebviewControllerBindings bindings{controller.get()};
};

} // namespace

// ---- registration ---------------------------------------------------------------------------

TEST_F(ControllerBindingsTest, BindsTheThirteenFunctionsInOrder)
{
    // The order is part of the check, since the stubs are compared by position; a new function
    // belongs here in the place where it is bound.
    const std::vector<std::string> names = {
        "getParameterObject", "getParameterObjects", "subscribeParameter", "setParamNormalized",
        "normalizedParamToPlain", "getParamNormalized", "beginEdit", "performEdit", "endEdit",
        "getParameterCount", "getSelectedUnit", "selectUnit", "sendMessage"};
    ASSERT_EQ(view.initScripts.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(view.initScripts[i], webhost::functionStub(names[i]));
    // A stub alone only gives the page a name to call; this checks that as many native functions
    // stand behind them.
    EXPECT_EQ(view.boundCount(), names.size());
}

// ---- parameter objects ----------------------------------------------------------------------

TEST_F(ControllerBindingsTest, ParameterObjectDescribesTheParameter)
{
    const auto object = call("getParameterObject", {VarnossQZ::kOutput});
    ASSERT_TRUE(object);
    // Most expected values are read from the live parameter, so they follow a change in the
    // product's table. The limits of -24 and 24 are spelled out and have to be changed by hand.
    Parameter* output = controller->getParameterObject(VarnossQZ::kOutput);
    const ParameterInfo& info = output->getInfo();
    EXPECT_EQ((*object)["normalized"], output->getNormalized());
    EXPECT_EQ((*object)["precision"], output->getPrecision());
    EXPECT_EQ((*object)["unitID"], info.unitId);
    EXPECT_EQ((*object)["isRangeParameter"], true);
    EXPECT_EQ((*object)["min"], -24.0);
    EXPECT_EQ((*object)["max"], 24.0);
    const json& i = (*object)["info"];
    EXPECT_EQ(i["id"], VarnossQZ::kOutput);
    EXPECT_EQ(i["title"], "Output");
    EXPECT_EQ(i["shortTitle"], StringConvert::convert(info.shortTitle));
    EXPECT_EQ(i["stepCount"], info.stepCount);
    EXPECT_EQ(i["flags"], info.flags);
    EXPECT_EQ(i["defaultNormalizedValue"], info.defaultNormalizedValue);
    // The units string exactly as stored: "dB", its terminator and the zeros after it.
    ASSERT_EQ(i["units"].size(), 128u);
    // The page gets UTF-16 code units as numbers and not a text: 100 is d and 66 is B. It has to
    // stop at the first zero itself.
    EXPECT_EQ(i["units"][0], 100);
    EXPECT_EQ(i["units"][1], 66);
    for (size_t k = 2; k < 128; ++k)
        EXPECT_EQ(i["units"][k], 0) << k;
}

TEST_F(ControllerBindingsTest, ParameterObjectIsWrittenInKeyOrderWithWholeFloats)
{
    // view.call gives the script text itself, where call() gives the parsed result, so key order
    // and number format can be checked here.
    const auto settle = view.call("getParameterObject", {kSdkRangeId});
    ASSERT_TRUE(settle);
    // Keys are written in alphabetical order, which puts "info" first. The text stops before the
    // default because (1000 - 20) / 19980 has no short decimal form.
    const std::string prefix = "window._rpc[1].resolve({\"info\":{\"defaultNormalizedValue\":";
    EXPECT_EQ(settle->rfind(prefix, 0), 0u) << *settle;
    // Whole floats keep their ".0", as in 20000.0, while integers such as the id have none. 72 and
    // 122 are the code units of "Hz".
    for (const char* part : {",\"flags\":1,\"id\":5002,\"shortTitle\":\"\",\"stepCount\":0,\"title\":\"Range\",\"units\":[72,122,0,",
                             "]},\"isRangeParameter\":true,\"max\":20000.0,\"min\":20.0,\"normalized\":",
                             ",\"precision\":4,\"unitID\":0})"})
        EXPECT_NE(settle->find(part), std::string::npos) << part << " in " << *settle;
}

TEST_F(ControllerBindingsTest, OnlyRangeParametersCarryTheirLimits)
{
    const struct {
        ParamID id;
        bool range;
    } cases[] = {
        {VarnossQZ::kAttack, true}, {VarnossQZ::kOutput, true}, {kSdkRangeId, true},
        {kListId, false},           {kPlainId, false},
    };
    // The limits depend on the parameter's class. For the others the keys are absent and not null,
    // so a page has to look at isRangeParameter before it reads min or max.
    for (const auto& c : cases) {
        const auto object = call("getParameterObject", {c.id});
        ASSERT_TRUE(object) << c.id;
        EXPECT_EQ((*object)["isRangeParameter"], c.range) << c.id;
        EXPECT_EQ(object->contains("min"), c.range) << c.id;
        EXPECT_EQ(object->contains("max"), c.range) << c.id;
    }
}

TEST_F(ControllerBindingsTest, ReadsIdsAsThePageSendsThem)
{
    // Fractions are cut off, so 108.9 finds 108, and true counts as 1. Integers are narrowed to 32
    // bits, so 2^32 + 108 finds 108 again, but the same number as a float is out of range and gets
    // no answer. Strings, null and arrays are not converted at all.
    const struct {
        json id;
        std::optional<ParamID> found; // nullopt: the call is not answered
    } cases[] = {
        {VarnossQZ::kOutput, VarnossQZ::kOutput},
        {108.9, VarnossQZ::kOutput},
        {true, VarnossQZ::kBypass},
        {4294967296.0 + 108, std::nullopt},
        {json(std::uint64_t(4294967296ULL + 108)), VarnossQZ::kOutput},
        {json(std::int64_t(-4294967296LL + 108)), VarnossQZ::kOutput},
        {"108", std::nullopt},
        {json(), std::nullopt},
        {json::array({108}), std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        // json::array makes sure that the id is wrapped once; with plain braces a single json
        // value may be taken as a copy of itself.
        const auto object = call("getParameterObject", json::array({c.id}));
        ASSERT_EQ(object.has_value(), c.found.has_value()) << c.id;
        if (c.found)
            EXPECT_EQ((*object)["info"]["id"], *c.found) << c.id;
    }
    // Ids that name no parameter, negative ones included, answer null.
    for (const json& id : {json(-1), json(-1.5), json(999999), json(2147483647.0)})
        EXPECT_EQ(call("getParameterObject", json::array({id})), json()) << id;
    // Here the parameter list itself is unusable: empty, null, a string or an object. Such a call
    // gets no answer, whereas an unknown id is answered with null.
    for (const json& params : {json::array(), json(), json("x"), json::object()})
        EXPECT_FALSE(call("getParameterObject", params)) << params;
}

TEST_F(ControllerBindingsTest, ParameterObjectsAreAnArrayIndexedById)
{
    // The result is as long as the highest id found plus one: 107, 5 and 1 give 108 elements, with
    // objects at 1 and 107 because 5 is unknown. An unknown id doesn't lengthen it, so 999999 next
    // to 100 still gives 101. A single number counts as one id and an object supplies its values,
    // but one unreadable element leaves the whole call unanswered.
    const struct {
        json ids;
        std::optional<size_t> length; // 0: null result; nullopt: not answered
        std::vector<ParamID> present;
    } cases[] = {
        {json::array({100, 999999}), 101, {100}},
        {json::array({999999}), 0, {}},
        {json::array(), 0, {}},
        {json(), 0, {}},
        {json{{"a", 300}}, 301, {300}},
        {json(108), 109, {108}},
        {json::array({107, 5, 1}), 108, {1, 107}},
        {json::array({true}), 2, {1}},
        {json("x"), std::nullopt, {}},
        {json::array({1, "x"}), std::nullopt, {}},
        {json::array({json::array({1})}), std::nullopt, {}},
        {json::array({1e300}), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto result = call("getParameterObjects", json::array({c.ids}));
        ASSERT_EQ(result.has_value(), c.length.has_value()) << c.ids;
        if (!c.length)
            continue;
        if (*c.length == 0) {
            EXPECT_TRUE(result->is_null()) << c.ids;
            continue;
        }
        ASSERT_TRUE(result->is_array()) << c.ids;
        ASSERT_EQ(result->size(), *c.length) << c.ids;
        for (size_t i = 0; i < result->size(); ++i) {
            // Each position must hold either its own parameter or null, so the page can index the
            // array by id without a search.
            const bool wanted = std::count(c.present.begin(), c.present.end(), ParamID(i)) != 0;
            EXPECT_EQ((*result)[i].is_object(), wanted) << c.ids << " at " << i;
            if (wanted)
                EXPECT_EQ((*result)[i]["info"]["id"], i);
            else
                EXPECT_TRUE((*result)[i].is_null());
        }
    }
    // A missing argument gets no answer, unlike the explicit null in the table, which is answered
    // with null.
    EXPECT_FALSE(call("getParameterObjects", json::array()));
}

// ---- subscriptions --------------------------------------------------------------------------

TEST_F(ControllerBindingsTest, ASubscribedChangeIsPushedBeforeTheCallIsAnswered)
{
    EXPECT_EQ(call("subscribeParameter", {VarnossQZ::kMix}), json(true));
    // Drops the script that answered the subscription, so that index 0 and 1 below belong to the
    // set call alone.
    view.scripts.clear();
    EXPECT_EQ(call("setParamNormalized", {VarnossQZ::kMix, 0.25}), json(true));
    ASSERT_EQ(view.scripts.size(), 2u);
    // Built after the call from the live parameter, so it describes the state with the new value.
    // The push has to carry the complete parameter object and not just the number.
    const std::string expected =
        "notifyParameterChange(" +
        webhost::compactJson(webhost::WebviewControllerBindings::MakeParameterObject(
            controller->getParameterObject(VarnossQZ::kMix))) +
        ");";
    EXPECT_EQ(view.scripts[0], expected);
    EXPECT_NE(view.scripts[0].find("\"normalized\":0.25"), std::string::npos);
    // The answer comes second: when the page's promise resolves, the page has already been told of
    // the new value.
    EXPECT_EQ(view.scripts[1].rfind("window._rpc[", 0), 0u);

    // The same value again changes nothing, so nothing is pushed.
    view.scripts.clear();
    EXPECT_EQ(call("setParamNormalized", {VarnossQZ::kMix, 0.25}), json(true));
    // Counts pushes and not scripts, because the answer to the call is still recorded.
    EXPECT_EQ(pushes(), 0);
    // A change from the host is pushed too; unsubscribed parameters are not.
    controller->setParamNormalized(VarnossQZ::kMix, 0.5);
    // Nobody subscribed to this parameter, so only the change before it counts.
    controller->setParamNormalized(VarnossQZ::kOutput, 0.1);
    EXPECT_EQ(pushes(), 1);
}

TEST_F(ControllerBindingsTest, SubscribingTwicePushesTwice)
{
    call("subscribeParameter", {VarnossQZ::kAttack});
    call("subscribeParameter", {VarnossQZ::kAttack});
    // Subscriptions are not merged, so one change now reaches the page twice; a page that
    // subscribes again on each redraw would multiply its pushes.
    controller->setParamNormalized(VarnossQZ::kAttack, 0.9);
    EXPECT_EQ(pushes(), 2);
    // Both registrations go with one removal.
    bindings.UnsubscribeAll();
    controller->setParamNormalized(VarnossQZ::kAttack, 0.1);
    // The scripts were not cleared, so an unchanged 2 means that nothing new arrived.
    EXPECT_EQ(pushes(), 2);
}

TEST_F(ControllerBindingsTest, SubscribingToAnUnknownIdAnswersNull)
{
    // An unknown number is answered with null, whereas an id sent as a string gets no answer.
    // Neither call may leave a subscription behind, which the change below checks.
    EXPECT_EQ(call("subscribeParameter", {999}), json());
    EXPECT_FALSE(call("subscribeParameter", {"100"}));
    controller->setParamNormalized(VarnossQZ::kAttack, 0.9);
    EXPECT_EQ(pushes(), 0);
}

TEST_F(ControllerBindingsTest, DetachedBindingsPushNothingUntilBoundAgain)
{
    call("subscribeParameter", {VarnossQZ::kAttack});
    // Detaching takes away only the page to push to; the registrations on the parameters stay.
    bindings.DetachWebview();
    controller->setParamNormalized(VarnossQZ::kAttack, 0.9);
    EXPECT_EQ(pushes(), 0);

    // A new editor: the subscription outlived the old one and pushes to the new page.
    RecordingWebview next;
    bindings.Bind(&next);
    controller->setParamNormalized(VarnossQZ::kAttack, 0.2);
    EXPECT_EQ(pushes(), 0);
    // Binding puts its stubs in initScripts, so the one entry in scripts is the push. The page did
    // not have to subscribe again.
    EXPECT_EQ(next.scripts.size(), 1u);
}

TEST_F(ControllerBindingsTest, AfterUnsubscribeAllNothingIsRegistered)
{
    call("subscribeParameter", {VarnossQZ::kAttack});
    call("subscribeParameter", {VarnossQZ::kMix});
    // Unlike DetachWebview, this removes the registrations themselves, so binding the next page
    // brings none of them back.
    bindings.UnsubscribeAll();
    RecordingWebview next;
    bindings.Bind(&next);
    controller->setParamNormalized(VarnossQZ::kAttack, 0.9);
    controller->setParamNormalized(VarnossQZ::kMix, 0.9);
    EXPECT_TRUE(next.scripts.empty());
    EXPECT_EQ(pushes(), 0);
}

TEST_F(ControllerBindingsTest, DestroyedBindingsLeaveNoDependentBehind)
{
    {
        // These bindings end with the block while still subscribed, and the parameter lives on in
        // the controller. The destructor therefore has to take its registration off the parameter,
        // or the change below would notify a freed object.
        webhost::WebviewControllerBindings other(controller.get());
        RecordingWebview page;
        other.Bind(&page);
        page.result("subscribeParameter", {VarnossQZ::kAttack});
    }
    // Reaching a freed proxy here would be caught by the address sanitizer.
    EXPECT_EQ(controller->setParamNormalized(VarnossQZ::kAttack, 0.7), kResultOk);
}

// ---- values and edits -----------------------------------------------------------------------

TEST_F(ControllerBindingsTest, SetsReadsAndConvertsNormalizedValues)
{
    // The integer 2 is accepted as a number and clamped to 1.0, which the next line reads back.
    EXPECT_EQ(call("setParamNormalized", {VarnossQZ::kOutput, 2}), json(true));
    EXPECT_EQ(call("getParamNormalized", {VarnossQZ::kOutput}), json(1.0));
    // An unknown id is answered in each case, but differently: setting gives false, reading gives
    // 0.0 and converting returns the value unchanged.
    EXPECT_EQ(call("setParamNormalized", {999, 0.5}), json(false));
    EXPECT_EQ(call("getParamNormalized", {999}), json(0.0));
    // The range is linear: 20 + 0.5 * (20000 - 20) = 10010.
    EXPECT_EQ(call("normalizedParamToPlain", {kSdkRangeId, 0.5}), json(10010.0));
    EXPECT_EQ(call("normalizedParamToPlain", {999, 0.3}), json(0.3));
    for (const json& params : {json::array({VarnossQZ::kOutput}), json::array({VarnossQZ::kOutput, true}),
                               json::array({VarnossQZ::kOutput, "0.5"}), json::array({"108", 0.5})}) {
        // The value has to be a JSON number. true is refused here although it is accepted as an
        // id, and "0.5" is not parsed.
        EXPECT_FALSE(call("setParamNormalized", params)) << params;
        EXPECT_FALSE(call("normalizedParamToPlain", params)) << params;
    }
    // The value from the first line still stands, so none of the refused calls wrote anything.
    EXPECT_EQ(controller->getParamNormalized(VarnossQZ::kOutput), 1.0);
}

TEST_F(ControllerBindingsTest, EditsReachTheHostOnlyWithAHandler)
{
    // No component handler is set yet, so there is no host to tell. The calls are still answered,
    // with false.
    EXPECT_EQ(call("beginEdit", {VarnossQZ::kMix}), json(false));
    EXPECT_EQ(call("performEdit", {VarnossQZ::kMix, 0.3}), json(false));
    EXPECT_EQ(call("endEdit", {VarnossQZ::kMix}), json(false));

    auto handler = owned(new qzhost::ComponentHandler);
    controller->setComponentHandler(handler);
    const double before = controller->getParamNormalized(VarnossQZ::kMix);
    EXPECT_EQ(call("beginEdit", {VarnossQZ::kMix}), json(true));
    EXPECT_EQ(call("performEdit", {VarnossQZ::kMix, 0.3}), json(true));
    EXPECT_EQ(call("endEdit", {VarnossQZ::kMix}), json(true));
    // The value is missing, so the call gets no answer, and the count of three below shows that it
    // did not reach the handler either.
    EXPECT_FALSE(call("performEdit", {VarnossQZ::kMix}));
    ASSERT_EQ(handler->edits().size(), 3u);
    EXPECT_EQ(handler->edits()[1].kind, qzhost::ComponentHandler::EditKind::Perform);
    EXPECT_EQ(handler->edits()[1].id, VarnossQZ::kMix);
    EXPECT_EQ(handler->edits()[1].value, 0.3);
    // performEdit only reports the value to the host. A page that wants the controller to hold it
    // as well must also call setParamNormalized.
    EXPECT_EQ(controller->getParamNormalized(VarnossQZ::kMix), before);
    controller->setComponentHandler(nullptr);
}

TEST_F(ControllerBindingsTest, CountsParametersAndSelectsUnits)
{
    EXPECT_EQ(call("getParameterCount", json::array()), json(controller->getParameterCount()));
    EXPECT_EQ(call("getSelectedUnit", json::array()), json(0));
    // selectUnit answers with the SDK's result code, where 0 is kResultOk, and not with true. The
    // id isn't checked against the existing units, so 5 and even -1 are stored.
    EXPECT_EQ(call("selectUnit", {5}), json(0));
    // Functions that take no arguments accept null in place of an empty list.
    EXPECT_EQ(call("getSelectedUnit", json()), json(5));
    EXPECT_EQ(call("selectUnit", {-1}), json(0));
    EXPECT_EQ(controller->getSelectedUnit(), -1);
    EXPECT_FALSE(call("selectUnit", json::array()));
}

// ---- messages to the processor --------------------------------------------------------------

TEST_F(ControllerBindingsTest, SendsMessagesWithTypedAttributes)
{
    // The table below covers each kind of value: fractions are stored as floats, whole numbers and
    // booleans as integers, and strings as UTF-16. Null, objects and lists are skipped, yet the
    // message is still sent. The unsigned 2^63 doesn't fit in int64 and wraps to its lowest value.
    const json binary = json::binary({1, 2, 250});
    EXPECT_EQ(call("sendMessage", json::array({"m", {{"gain", 0.5}, {"on", true}, {"off", false}, {"n", 3},
                                                     {"big", json(std::uint64_t(1) << 63)}, {"s", "Größe"},
                                                     {"long", std::string(128, 'x')}, {"fits", std::string(127, 'y')},
                                                     {"null", nullptr}, {"nested", {{"a", 1}}}, {"list", {1}}}})),
              json(true));
    // Binary values cannot come in a page message's text; they are set as bytes all the same.
    EXPECT_EQ(view.invoke("sendMessage", json::array({"bin", json::array({binary})})), json(true));
    ASSERT_EQ(peer->messages.size(), 2u);

    IMessage* message = peer->messages[0];
    EXPECT_STREQ(message->getMessageID(), "m");
    IAttributeList* attributes = message->getAttributes();
    double gain = 0;
    EXPECT_EQ(attributes->getFloat("gain", gain), kResultOk);
    EXPECT_EQ(gain, 0.5);
    const struct {
        const char* key;
        int64 value;
    } ints[] = {{"on", 1}, {"off", 0}, {"n", 3}, {"big", std::numeric_limits<int64>::min()}};
    for (const auto& c : ints) {
        // The preset of 42 is none of the expected values, so a getter that reports success
        // without writing is caught.
        int64 value = 42;
        EXPECT_EQ(attributes->getInt(c.key, value), kResultOk) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    TChar text[256] = {};
    // The size is given in bytes and not in characters, hence sizeof.
    EXPECT_EQ(attributes->getString("s", text, sizeof(text)), kResultOk);
    EXPECT_EQ(StringConvert::convert(text), "Größe");
    EXPECT_EQ(attributes->getString("fits", text, sizeof(text)), kResultOk);
    // 128 characters leave no room for the terminator in 128 units, so "long" is left out and not
    // cut short, while 127 fit.
    EXPECT_EQ(attributes->getString("long", text, sizeof(text)), kResultFalse);
    int64 unused = 0;
    for (const char* key : {"null", "nested", "list"})
        EXPECT_EQ(attributes->getInt(key, unused), kResultFalse) << key;
    // Seven attributes remain: gain, on, off, n, big, s and fits. The cast relies on the message
    // coming from the test's own host.
    EXPECT_EQ(static_cast<qzhost::AttributeList*>(attributes)->size(), 7u);

    const void* data = nullptr;
    uint32 size = 0;
    // The values came in an array, so the key is the position, "0". The data pointer belongs to
    // the attribute list and is valid only while the message is kept.
    ASSERT_EQ(peer->messages[1]->getAttributes()->getBinary("0", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const unsigned char*>(data)[2], 250);
}

TEST_F(ControllerBindingsTest, MessageAttributesFromArraysAndSingleValues)
{
    // Array elements are stored under their position as text, here "0" and "1", and a single value
    // makes one attribute. Null gives a message with no attributes, which is still sent.
    call("sendMessage", {"m", {7, 2.5}});
    call("sendMessage", {"m", 5});
    call("sendMessage", {"m", nullptr});
    ASSERT_EQ(peer->messages.size(), 3u);
    int64 value = 0;
    double number = 0;
    EXPECT_EQ(peer->messages[0]->getAttributes()->getInt("0", value), kResultOk);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(peer->messages[0]->getAttributes()->getFloat("1", number), kResultOk);
    EXPECT_EQ(number, 2.5);
    EXPECT_EQ(peer->messages[1]->getAttributes()->getInt("", value), kResultOk);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(static_cast<qzhost::AttributeList*>(peer->messages[2]->getAttributes())->size(), 0u);
}

TEST_F(ControllerBindingsTest, AMessageCallThatCannotBeReadSendsNothing)
{
    // In order: an id that is not a string, no attributes argument, no arguments, and a bare
    // string in place of the list. These get no answer, and nothing may reach the peer.
    for (const json& params : {json::array({5, json::object()}), json::array({"m"}), json::array(), json("m")})
        EXPECT_FALSE(call("sendMessage", params)) << params;
    EXPECT_TRUE(peer->messages.empty());
}

// This stands outside the fixture because SetUp there supplies a host application, which is what
// creates messages.
TEST(ControllerBindingsWithoutHost, AnswersTrueWhenNoMessageCanBeMade)
{
    auto controller = owned(new TestController);
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    auto peer = owned(new RecordingPeer);
    controller->connect(peer);
    webhost::WebviewControllerBindings bindings(controller.get());
    RecordingWebview view;
    bindings.Bind(&view);
    // The answer true means that the call could be read and not that a message went out: the peer
    // is connected, yet it receives nothing.
    EXPECT_EQ(view.result("sendMessage", {"m", {{"a", 1}}}), json(true));
    EXPECT_TRUE(peer->messages.empty());
    controller->terminate();
}
