#pragma once

#include "ComSupport.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <optional>

class GuardedController;

// Stands in front of the framework's editor view. Its window goes when the
// controller is terminated (the processor it shows may go with it), after
// which the view only answers that it can do nothing; and the host's frame
// sees this view, not the framework's, when asked to resize.
class GuardedView final : public Steinberg::IPlugView, public Steinberg::IPlugViewContentScaleSupport
{
public:
    // Takes over one reference to the framework's view.
    GuardedView(Steinberg::IPlugView* framework, GuardedController& owner);

    // Removes the framework's window, if attached, and refuses all that follows.
    void orphan();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.drop(this); }

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

private:
    ~GuardedView();
    template <typename Call> Steinberg::tresult whileAlive(Call&& call);
    friend class ::References;

    class FrameProxy;

    References references;
    Steinberg::IPlugView* view;
    Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
    GuardedController& controller;
    FrameProxy* frame = nullptr;
    // The size the window last asked the host for.
    std::optional<Steinberg::ViewRect> askedFor;
    bool isAttached = false, orphaned = false;
};
