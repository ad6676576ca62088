// A host calls through the pointer queryInterface hands back, at the slots of the interface it
// asked for. So every answer must be the object's own sub-object of exactly that interface;
// an answer that is merely "the same object" passes identity checks and still crashes a host.

#include "fakes.h"

#include "sdk/vst3/audio_effect.h"
#include "sdk/vst3/edit_controller.h"
#include "sdk/vst3/plugin_view.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sdktest;

namespace {

struct Answer {
    const char* name;
    const char8* iid;
    // Any of these is right (a class may hold two sub-objects of one base interface).
    std::vector<const void*> accepted;
};

template <class I, class... Paths, class T>
Answer answer(const char* name, T* object)
{
    return {name, I::iid, {static_cast<const void*>(static_cast<I*>(static_cast<Paths*>(object)))...}};
}

void expectSubObjects(FUnknown* unknown, const std::vector<Answer>& answers)
{
    for (const auto& a : answers) {
        void* obj = nullptr;
        ASSERT_EQ(unknown->queryInterface(a.iid, &obj), kResultOk) << a.name;
        bool found = false;
        for (const void* p : a.accepted)
            found = found || p == obj;
        EXPECT_TRUE(found) << a.name << " answered with another sub-object";
        static_cast<FUnknown*>(obj)->release();
    }
}

TEST(InterfacePointers, AudioEffectAnswersEachInterfaceWithItsOwnSubObject)
{
    auto effect = owned(new AudioEffect());
    AudioEffect* e = effect.get();
    expectSubObjects(static_cast<IComponent*>(e),
                     {answer<FUnknown, IDependent>("FUnknown", e), answer<IDependent, FObject>("IDependent", e),
                      answer<IPluginBase, ComponentBase, IComponent>("IPluginBase", e),
                      answer<IConnectionPoint, ComponentBase>("IConnectionPoint", e),
                      answer<IComponent, Component>("IComponent", e),
                      answer<IAudioProcessor, AudioEffect>("IAudioProcessor", e),
                      answer<IProcessContextRequirements, AudioEffect>("IProcessContextRequirements", e)});
    EXPECT_EQ(effect->getRefCount(), 1);
}

TEST(InterfacePointers, ControllerAnswersEachInterfaceWithItsOwnSubObject)
{
    auto controller = owned(new EditControllerEx1());
    EditControllerEx1* c = controller.get();
    expectSubObjects(static_cast<IEditController*>(c),
                     {answer<FUnknown, IDependent>("FUnknown", c), answer<IDependent, FObject>("IDependent", c),
                      answer<IPluginBase, ComponentBase, IEditController>("IPluginBase", c),
                      answer<IConnectionPoint, ComponentBase>("IConnectionPoint", c),
                      answer<IEditController, EditController>("IEditController", c),
                      answer<IEditController2, EditController>("IEditController2", c),
                      answer<IUnitInfo, EditControllerEx1>("IUnitInfo", c)});
    EXPECT_EQ(controller->getRefCount(), 1);
}

TEST(InterfacePointers, ViewAnswersEachInterfaceWithItsOwnSubObject)
{
    auto view = owned(new CPluginView());
    CPluginView* v = view.get();
    expectSubObjects(static_cast<IPlugView*>(v),
                     {answer<FUnknown, IDependent>("FUnknown", v), answer<IDependent, FObject>("IDependent", v),
                      answer<IPlugView, CPluginView>("IPlugView", v)});
    EXPECT_EQ(view->getRefCount(), 1);
}

} // namespace
