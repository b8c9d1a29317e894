// The editor: sizes no window has, and an editor left open when the host releases the plug-in.

#include "EditorParentWindow.h"
#include "HostileVst3Host.h"
#include <cmath>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// A host's frame around the editor: it resizes the view as asked, as hosts
// do, and remembers the size asked for last.
class HostFrame final : public HostObject<IPlugFrame>
{
public:
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        if (view == nullptr || size == nullptr)
            return kInvalidArgument;
        asked = *size;
        return view->onSize(size);
    }
    ViewRect asked{};
};

// The editor attached to a window of the test display, and its scaling.
struct OpenEditor
{
    OpenEditor(Instance& plugin, unsigned long window)
    {
        plugin.connect();
        view = plugin.controller->createView(ViewType::kEditor);
        if (view == nullptr ||
            view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return;
        view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling));
    }
    ~OpenEditor()
    {
        if (scaling != nullptr)
            scaling->release();
        if (view != nullptr)
        {
            view->removed();
            view->release();
        }
    }
    IPlugView* view = nullptr;
    IPlugViewContentScaleSupport* scaling = nullptr;
};
} // namespace

std::vector<Row> editorRows()
{
    return {
        {"EditorCallsOutOfOrder",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             if (!editorParent.isOpen())
                 return Finding{"no display to open the editor on"};
             const auto window = editorParent.id();
             Finding finding;
             {
                 Instance plugin(module);
                 plugin.connect();
                 IPlugView* view = plugin.controller->createView(ViewType::kEditor);
                 ViewRect fixed{};
                 if (view == nullptr ||
                     view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) !=
                         kResultOk ||
                     view->getSize(&fixed) != kResultOk)
                     finding = "the editor did not open";
                 const ViewRect rectangles[]{{0, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                             {500, 400, 0, 0},         {0, 0, 0, 0},
                                             {-300, -200, -100, -50},  {0, 0, -592, -348}};
                 for (const auto& rectangle : rectangles)
                 {
                     if (!finding.empty())
                         break;
                     ViewRect asked = rectangle, now{};
                     if (view->onSize(&asked) == kResultOk)
                         finding = "onSize(" + std::to_string(rectangle.left) + ", " +
                                   std::to_string(rectangle.top) + ", " + std::to_string(rectangle.right) +
                                   ", " + std::to_string(rectangle.bottom) + ") answered kResultOk";
                     else if (view->getSize(&now) != kResultOk || now.getWidth() != fixed.getWidth() ||
                              now.getHeight() != fixed.getHeight())
                         finding = "the view's size changed";
                 }
                 ViewRect same = fixed;
                 if (finding.empty() && view->onSize(&same) != kResultOk)
                     finding = "onSize with the view's own size was refused";
                 if (view != nullptr)
                 {
                     view->removed();
                     view->release();
                 }
             }
             return finding;
         },
         nullptr, needsADisplay},
        {"DestroyedWithItsEditorOpen",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             if (!editorParent.isOpen())
                 return Finding{"no display to open the editor on"};
             const auto window = editorParent.id();
             IPlugView* view = nullptr;
             {
                 Instance plugin(module);
                 plugin.connect();
                 plugin.start();
                 view = plugin.controller->createView(ViewType::kEditor);
                 if (view == nullptr || view->attached(reinterpret_cast<void*>(window),
                                                       kPlatformTypeX11EmbedWindowID) != kResultOk)
                     return Finding{"the editor did not open"};
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
             }
             // The host has terminated and released the plug-in; its editor's refresh would run now.
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             view->removed();
             view->release();
             return Finding{};
         },
         nullptr, needsADisplay},

        {"EditorScalesInAnyOrder",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             Instance plugin(module);
             OpenEditor editor(plugin, editorParent.id());
             if (editor.scaling == nullptr)
                 return Finding{"the editor did not open with its scaling"};
             auto* frame = new HostFrame;
             editor.view->setFrame(frame);
             Finding finding;
             for (const double scale : {1e-9, 0.01, 0.4, 1e6, kNaN})
                 finding += refused(editor.scaling->setContentScaleFactor(static_cast<float>(scale)),
                                    "setContentScaleFactor(" + std::to_string(scale) +
                                        "), where the editor cannot be drawn");
             for (const double scale : {1.25, 1.5, 2.0, 1.75, 0.5, 1.0, 3.0, 1.0})
             {
                 ViewRect size{};
                 if (editor.scaling->setContentScaleFactor(static_cast<float>(scale)) != kResultOk ||
                     editor.view->getSize(&size) != kResultOk)
                     return finding + "setContentScaleFactor(" + std::to_string(scale) +
                            ") or getSize failed";
                 const auto wanted = [scale](int side)
                 { return static_cast<int32>(std::lround(side * scale)); };
                 if (size.getWidth() != wanted(592) || size.getHeight() != wanted(348))
                     finding += "at scale " + std::to_string(scale) + " the editor is " +
                                std::to_string(size.getWidth()) + "x" + std::to_string(size.getHeight()) +
                                "; ";
             }
             editor.view->setFrame(nullptr);
             frame->release();
             return finding;
         },
         nullptr, needsADisplay},
        {"AHostThatCannotBeAskedToResize",
         [](const Vst3Module& module)
         {
             // A host that gives the view no frame to ask, then scales it.
             const EditorParentWindow editorParent;
             Instance plugin(module);
             OpenEditor editor(plugin, editorParent.id());
             if (editor.scaling == nullptr)
                 return Finding{"the editor did not open with its scaling"};
             editor.scaling->setContentScaleFactor(2.0f);
             ViewRect size{};
             if (editor.view->getSize(&size) != kResultOk || size.getWidth() <= 0)
                 return Finding{"the editor has no size"};
             plugin.start();
             Block block(512);
             plugin.processor->process(block.data);
             return block.heardRight();
         },
         nullptr, needsADisplay},
    };
}
