// How a host connects a component and its controller, and the messages that cross.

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

// Each row pairs a name with a check run on a loaded module. The check returns an empty Finding
// when the plug-in behaved, or text saying what it accepted or got wrong.
std::vector<Row> connectionsRows()
{
    return {
        {"ConnectionsNoHostShouldMake",
         [](const Vst3Module& module)
         {
             HostApplication host;
             // Both instances share one host application, so the second can be used to try wiring
             // across instances.
             Instance first(module, &host), second(module, &host);
             // Every refused() result is checked as soon as it is made, and the first non-empty
             // finding ends the row before any later connect is tried.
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
             // Only once the instance's own pair is connected are reconnecting its controller and
             // hooking another instance's controller to this component expected to be refused.
             first.connect();
             if (auto finding =
                     refused(first.controllerPoint->connect(first.componentPoint), "a second connect");
                 !finding.empty())
                 return finding;
             if (auto finding = refused(second.controllerPoint->connect(first.componentPoint),
                                        "a connect to another instance's component");
                 !finding.empty())
                 return finding;
             // The second instance must still connect its own pair after the cross-instance
             // attempt; its result is not inspected, only that the row gets through it.
             second.connect();
             return Finding{};
         }},
        {"AForgedMessage",
         [](const Vst3Module& module)
         {
             HostApplication host;
             Instance plugin(module, &host);
             // The message goes straight to the component's notify, with no connection behind it,
             // and the row drops its reference as soon as notify returns.
             auto* forged = new Message;
             forged->setMessageID("JuceVST3EditController");
             forged->getAttributes()->setInt("JuceVST3EditController", 0x0DEADBEEF0);
             const auto result = plugin.componentPoint->notify(forged);
             forged->release();
             // Only kResultOk counts against the plug-in here; any other answer lets the row go on
             // to the proxied connection.
             if (result == kResultOk)
                 return Finding{"a forged message answered kResultOk"};
             // Connected through a host's proxies, the real message still arrives.
             auto* toController = new ConnectionProxy(plugin.controllerPoint);
             auto* toComponent = new ConnectionProxy(plugin.componentPoint);
             plugin.componentPoint->connect(toController);
             plugin.controllerPoint->connect(toComponent);
             // One 512-sample block is then processed with the proxies in place, and heardRight
             // judges its output.
             plugin.start();
             Block block(512);
             const auto processed = plugin.processor->process(block.data);
             // Both sides are disconnected before the proxies are released, so neither end is left
             // holding a proxy the row is about to drop.
             plugin.componentPoint->disconnect(toController);
             plugin.controllerPoint->disconnect(toComponent);
             toController->release();
             toComponent->release();
             return processed == kResultOk ? block.heardRight() : Finding{"processing behind proxies failed"};
         }},
    };
}
