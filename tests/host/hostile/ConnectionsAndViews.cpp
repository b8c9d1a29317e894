// How a host connects the component and the controller and sizes the editor: nulls, itself, another
// instance, forged messages, proxies, rectangles no window has.

#include "EditorParentWindow.h"
#include "HostileVst3Host.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>

#include <climits>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Rows about connection points and the editor view. Each builds its own instances and returns an
// empty Finding when every bad request was refused and the good ones still work.
std::vector<Row> connectionsAndViewsRows()
{
    return {
        {"ConnectionsNoHostShouldMake",
         [](const Vst3Module& module)
         {
             // Two instances share one host; each bad connect is checked through refused(), and
             // the first non-empty Finding ends the row.
             HostApplication host;
             Instance first(module, &host), second(module, &host);
             if (auto finding =
                     refused(first.componentPoint->connect(nullptr), "the component's connect(nullptr)");
                 !finding.empty())
                 return finding;
             if (auto finding =
                     refused(first.controllerPoint->connect(nullptr), "the controller's connect(nullptr)");
                 !finding.empty())
                 return finding;
             if (auto finding = refused(first.componentPoint->connect(first.componentPoint),
                                        "the component's connect to itself");
                 !finding.empty())
                 return finding;
             if (auto finding = refused(first.controllerPoint->connect(first.controllerPoint),
                                        "the controller's connect to itself");
                 !finding.empty())
                 return finding;
             // A second connect can be tried only after the proper connection is made.
             first.connect();
             if (auto finding =
                     refused(first.controllerPoint->connect(first.componentPoint), "a second connect");
                 !finding.empty())
                 return finding;
             // The second instance, still unconnected, tries to reach the first's component; its
             // own proper connect follows, and that answer is not checked.
             if (auto finding = refused(second.controllerPoint->connect(first.componentPoint),
                                        "a connect to another instance's component");
                 !finding.empty())
                 return finding;
             second.connect();
             return Finding{};
         }},
        {"AForgedMessageToTheComponent",
         [](const Vst3Module& module)
         {
             HostApplication host;
             Instance plugin(module, &host);
             // Built by hand with the message ID and an integer attribute under the same name; it
             // is released right after notify, which must not answer kResultOk.
             auto* forged = new Message;
             forged->setMessageID("JuceVST3EditController");
             forged->getAttributes()->setInt("JuceVST3EditController", 0x0DEADBEEF0);
             const auto result = plugin.componentPoint->notify(forged);
             forged->release();
             if (result == kResultOk)
                 return Finding{"a forged message answered kResultOk"};
             // Connected through a host's proxies, the real message still arrives.
             auto* toController = new ConnectionProxy(plugin.controllerPoint);
             auto* toComponent = new ConnectionProxy(plugin.componentPoint);
             plugin.componentPoint->connect(toController);
             plugin.controllerPoint->connect(toComponent);
             plugin.start();
             Block block(512);
             const auto processed = plugin.processor->process(block.data);
             // Disconnected before the proxies are released.
             plugin.componentPoint->disconnect(toController);
             plugin.controllerPoint->disconnect(toComponent);
             toController->release();
             toComponent->release();
             return processed == kResultOk ? block.heardRight() : Finding{"processing behind proxies failed"};
         }},
        {"ViewSizesNoWindowHas",
         [](const Vst3Module& module)
         {
             const EditorParentWindow editorParent;
             // With no display the row passes, unless EditorParentWindow::required() says a
             // display must be there.
             if (!editorParent.isOpen())
                 return EditorParentWindow::required() ? Finding{"no display to open the editor on"}
                                                       : Finding{};
             const auto window = editorParent.id();
             Finding finding;
             {
                 // The nested scope ends the instance and its view before editorParent is
                 // destroyed at the end of the lambda.
                 Instance plugin(module);
                 plugin.connect();
                 IPlugView* view = plugin.controller->createView(ViewType::kEditor);
                 ViewRect fixed{};
                 // A missing view, or a failed attach or getSize, sets the finding, which skips
                 // the loop and the own-size check. fixed is the size that every refused request
                 // must leave intact.
                 if (view == nullptr ||
                     view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) !=
                         kResultOk ||
                     view->getSize(&fixed) != kResultOk)
                     finding = "the editor did not open";
                 // Rectangles no window has: maximal, spanning the whole int range, inverted,
                 // empty, wholly negative, and a negative size from the origin.
                 const ViewRect rectangles[]{{0, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                             {500, 400, 0, 0},         {0, 0, 0, 0},
                                             {-300, -200, -100, -50},  {0, 0, -592, -348}};
                 for (const auto& rectangle : rectangles)
                 {
                     if (!finding.empty())
                         break;
                     ViewRect asked = rectangle, now{};
                     // Each must be refused and must leave the width and height equal to fixed.
                     if (view->onSize(&asked) == kResultOk)
                         finding = "onSize(" + std::to_string(rectangle.left) + ", " +
                                   std::to_string(rectangle.top) + ", " + std::to_string(rectangle.right) +
                                   ", " + std::to_string(rectangle.bottom) + ") answered kResultOk";
                     else if (view->getSize(&now) != kResultOk || now.getWidth() != fixed.getWidth() ||
                              now.getHeight() != fixed.getHeight())
                         finding = "the view's size changed";
                 }
                 // The view's own size must still be accepted after those refusals.
                 ViewRect same = fixed;
                 if (finding.empty() && view->onSize(&same) != kResultOk)
                     finding = "onSize with the view's own size was refused";
                 if (view != nullptr)
                 {
                     // Only a created view is detached and released.
                     view->removed();
                     view->release();
                 }
             }
             return finding;
         }},
    };
}
