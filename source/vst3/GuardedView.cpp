/*
 * Sits between the host and the framework's editor view and forwards each IPlugView call through
 * whileAlive. Once orphan has run, every call returns kResultFalse and the framework's view is not
 * touched again. A FrameProxy made in setFrame stands for the host's frame: it records each size
 * the editor asks for in askedFor and names this view to the host. onSize accepts only that
 * recorded size or the view's current size. The constructor takes a reference to the controller
 * and registers with it, and the destructor reverses both steps, the controller's release coming
 * last.
 */
#include "GuardedView.h"

#include "Limits.h"

#include <cmath>

#include "GuardedController.h"

using namespace Steinberg;

// The host's frame as the framework's view sees it: resize requests name
// the guarded view, as the host created it; everything else is the host's.
class GuardedView::FrameProxy final : public HostProxy<IPlugFrame>
{
public:
    // guarded is held by reference, not counted; the view releases its frame before it is
    // destroyed, so the proxy never outlives it.
    FrameProxy(IPlugFrame* hostFrame, GuardedView& guarded) : HostProxy(hostFrame), owner(guarded) {}

    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* newSize) override
    {
        // Recorded before the host is asked, so that an onSize the host calls from inside
        // resizeView already finds the requested size accepted.
        if (newSize != nullptr)
            owner.askedFor = *newSize;
        // &owner replaces the framework's view pointer, so the host is handed the object it
        // created rather than one it has never seen.
        return shielded([&] { return host->resizeView(&owner, newSize); });
    }

private:
    GuardedView& owner;
};

GuardedView::GuardedView(IPlugView* framework, GuardedController& owner) : view(framework), controller(owner)
{
    // scaling stays null when the framework's view lacks content-scale support, and that null is
    // what queryInterface and setContentScaleFactor test.
    view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling));
    // This reference keeps the controller alive for as long as the view exists, so
    // controller.abandon in the destructor is always a call on a live object.
    controller.addRef();
    controller.adopt(*this);
}

GuardedView::~GuardedView()
{
    controller.abandon(*this);
    if (frame != nullptr)
        frame->release();
    if (scaling != nullptr)
        scaling->release();
    // The framework's view goes first and the controller last, so the view is never released after
    // the controller it belongs to.
    view->release();
    controller.release();
}

void GuardedView::orphan()
{
    // removed is only called if attached succeeded and no removed has run since, so the framework
    // never sees two removals for one attach.
    if (isAttached)
        shielded([&] { return view->removed(); });
    isAttached = false;
    orphaned = true;
}

template <typename Call> tresult GuardedView::whileAlive(Call&& call)
{
    // After orphan the framework's view is not called at all, whatever the method.
    return orphaned ? kResultFalse : shielded(std::forward<Call>(call));
}

tresult PLUGIN_API GuardedView::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The view's own identities are answered from this object, so the host keeps talking to the
    // guard.
    if (sameInterface(interfaceId, FUnknown::iid) || sameInterface(interfaceId, IPlugView::iid))
        return offer<IPlugView>(this, obj);
    // Offered only when the framework supports it; otherwise the query falls through to the
    // framework's view.
    if (sameInterface(interfaceId, IPlugViewContentScaleSupport::iid) && scaling != nullptr)
        return offer<IPlugViewContentScaleSupport>(this, obj);
    return shielded([&] { return view->queryInterface(interfaceId, obj); });
}

tresult PLUGIN_API GuardedView::isPlatformTypeSupported(FIDString type)
{
    return whileAlive([&] { return view->isPlatformTypeSupported(type); });
}

tresult PLUGIN_API GuardedView::attached(void* parent, FIDString type)
{
    return whileAlive(
        [&]
        {
            const auto result = view->attached(parent, type);
            // Only a kResultOk attach counts; any other result leaves nothing for orphan to
            // remove.
            isAttached = result == kResultOk;
            return result;
        });
}

tresult PLUGIN_API GuardedView::removed()
{
    return whileAlive(
        [&]
        {
            // Cleared before forwarding, so even a removal that fails or throws is not repeated by
            // orphan.
            isAttached = false;
            return view->removed();
        });
}

tresult PLUGIN_API GuardedView::onWheel(float distance)
{
    return whileAlive([&] { return view->onWheel(distance); });
}

tresult PLUGIN_API GuardedView::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return whileAlive([&] { return view->onKeyDown(key, keyCode, modifiers); });
}

tresult PLUGIN_API GuardedView::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    return whileAlive([&] { return view->onKeyUp(key, keyCode, modifiers); });
}

tresult PLUGIN_API GuardedView::getSize(ViewRect* size)
{
    return size == nullptr ? kInvalidArgument : whileAlive([&] { return view->getSize(size); });
}

// The window has one size at each scale: its own, or the one it last asked
// the host for as its scale changed. A rectangle of any other (huge,
// inverted, empty) is refused here, where the framework would have its
// renderer paint it.
tresult PLUGIN_API GuardedView::onSize(ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    return whileAlive(
        [&]() -> tresult
        {
            // Only width and height are compared, not position. Using int64 keeps the subtraction
            // from overflowing: left = -2147483648 with right = 2147483647 has a width of
            // 4294967295, which does not fit in int32.
            const auto sameSize = [newSize](const ViewRect& r)
            {
                return int64{newSize->right} - newSize->left == int64{r.right} - r.left &&
                       int64{newSize->bottom} - newSize->top == int64{r.bottom} - r.top;
            };
            ViewRect own{};
            // For example, with an own size of 800x600, both {0,0,800,600} and {100,100,900,700}
            // pass, while {0,0,1600,1200} passes only if resizeView last asked for a 1600x1200
            // rectangle.
            if (!(askedFor && sameSize(*askedFor)) && !(view->getSize(&own) == kResultOk && sameSize(own)))
                return kResultFalse;
            return view->onSize(newSize);
        });
}

tresult PLUGIN_API GuardedView::onFocus(TBool state)
{
    return whileAlive([&] { return view->onFocus(state); });
}

tresult PLUGIN_API GuardedView::setFrame(IPlugFrame* hostFrame)
{
    return whileAlive(
        [&]
        {
            // A new proxy is made for each call, and a null host frame is passed on as null.
            auto* proxy = hostFrame != nullptr ? new FrameProxy(hostFrame, *this) : nullptr;
            const auto result = view->setFrame(proxy);
            // The old proxy is released only after the framework has been given its replacement,
            // so the framework never holds a released frame.
            if (frame != nullptr)
                frame->release();
            frame = proxy;
            return result;
        });
}

tresult PLUGIN_API GuardedView::canResize()
{
    return whileAlive([&] { return view->canResize(); });
}

tresult PLUGIN_API GuardedView::checkSizeConstraint(ViewRect* rect)
{
    return rect == nullptr ? kInvalidArgument : whileAlive([&] { return view->checkSizeConstraint(rect); });
}

// Scales the editor cannot be drawn at are refused, as in every format.
tresult PLUGIN_API GuardedView::setContentScaleFactor(ScaleFactor factor)
{
    // isfinite comes first because every comparison with NaN is false, so the range test alone
    // would let NaN through.
    if (!std::isfinite(factor) || factor < guard::kSmallestEditorScale || factor > guard::kLargestEditorScale)
        return kInvalidArgument;
    return whileAlive(
        [&] { return scaling != nullptr ? scaling->setContentScaleFactor(factor) : kNotImplemented; });
}
