// The die page's dispense sets and shapes: the set chooser and the copy panel of the
// "Dispensing" tab, the shape buttons, shape parameters panels and shape editors of both
// tabs (index 0 the current dispense set's shape, index 1 the die's stamping shape),
// "Copy Shape From" and the rescaling of the shapes after the die's size changed.

#include "programming/programming_form.h"

#include "programming/page_hooks.h"

#include "pages/current_dispense_set.h"

#include "config/param_grid_binding.h"

#include "dispense/copy_set_form.h"
#include "dispense/dispense_server.h"
#include "dispense/dispense_set_form.h"
#include "dispense/dispensing_form.h"
#include "dispense/set_lists.h"
#include "dispense/shape_control.h"
#include "dispense/shape_props_form.h"
#include "shell/dialog_service.h"
#include "shell/die_shape_change.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <vector>

namespace telvaro {

namespace {

// Put to the user from UpdateShapesToDieSize when AskShapeUpdate is set and the first shape is
// about to be rescaled; a die with nothing to rescale never brings it up.
constexpr const char* kShapeUpdateQuestion = "The Die has been changed. Do you want to update shapes?";

// Turns a missing edited die into an error for handlers that cannot go on without one. Code that
// should quietly do nothing in that case calls editedDie() itself and tests the result.
comrt::ComPtr<IDie> requiredDie()
{
    comrt::ComPtr<IDie> die = editedDie();
    if (!die) throw objectNotSet("GetEditedDie");
    return die;
}

// An empty result means the set has no shape. Callers rely on that to enable buttons, to leave
// early or to raise their own error, so the empty pointer is not treated as a failure here.
comrt::ComPtr<IDispenseShape> setShape(IDispenseSet* set)
{
    comrt::ComPtr<IDispenseShape> shape;
    check(set->get_DispenseShape(shape.put()), "IDispenseSet.DispenseShape");
    return shape;
}

// The counterpart of setShape for the die: an empty result means that no stamping shape is stored.
comrt::ComPtr<IDispenseShape> stampingShape(IDie* die)
{
    comrt::ComPtr<IDispenseShape> shape;
    check(die->get_StampingShape(shape.put()), "IDie.StampingShape");
    return shape;
}

comrt::ComPtr<IDispenseSet> setByName(IDie* die, const QString& name)
{
    comrt::ComPtr<IDispenseSet> set;
    // The temporary Bstr lives until the end of the full expression, so the raw pointer it hands
    // out stays valid for the whole call.
    check(die->getDispenseSetByName(comrt::Bstr(name.toStdString()).get(), set.put()), "IDie.getDispenseSetByName");
    return set;
}

// A shape bar's buttons, set in the order Edit, New, Delete: New while the owner exists,
// Edit and Delete while it has a shape.
void showShapeButtons(ctlShapeControl* bar, bool owner, bool hasShape)
{
    // The bar addresses its buttons by number: 0 is New, 1 is Edit and 2 is Delete.
    bar->SetButtonEnable(1, hasShape);
    bar->SetButtonEnable(0, owner);
    bar->SetButtonEnable(2, hasShape);
}

// A shape the rescale considers: one of two elements or more.
bool scalable(const comrt::ComPtr<IDispenseShape>& shape)
{
    // The pointer is tested first, so an owner without a shape never reaches dispenseElements. A
    // shape with a single element is left where it is, whatever the scale.
    return shape && dispenseElements(shape).size() >= 2;
}

// Every element's point follows the die's new size (an axis whose scale is 0 or 1 stays),
// then the shape is stored.
void scaleShape(const comrt::ComPtr<IDispenseShape>& shape)
{
    // Coordinates are multiplied in place, so scaling is relative to the origin and adds up when
    // repeated: with a width scale of 1.5 an x of 2 becomes 3, and a second run would make it 4.5.
    // UpdateShapesToDieSize therefore clears its resize flag once the shapes are done.
    const ShapeElements elements = dispenseElements(shape);
    for (const auto& el : elements) {
        comrt::ComPtr<IPoint> point;
        check(el->get_Point(point.put()), "IDispenseElement.Point");
        // An element without a point has nothing to scale; the rest of the shape is still
        // processed.
        if (!point) continue;
        if (DieWidthScale != 0 && DieWidthScale != 1) {
            double x = 0;
            check(point->get_X(&x), "IPoint.X");
            check(point->put_X(DieWidthScale * x), "IPoint.X");
        }
        if (DieHeightScale != 0 && DieHeightScale != 1) {
            double y = 0;
            check(point->get_Y(&y), "IPoint.Y");
            check(point->put_Y(DieHeightScale * y), "IPoint.Y");
        }
    }
    // One save after the loop stores the shape once all its points have moved, not once per
    // element.
    check(shape->Save(), "IDispenseShape.Save");
}

}  // namespace

// Builds the controls hidden or shown as the page starts and wires them to the handlers below. The
// set chooser and copy panel exist only on the dispensing tab, while the loop makes one button
// bar, parameters panel and editor per tab. The arrays filled here are indexed by the same 0 or 1
// that every handler receives.
void ctlProgramming::buildShapeControls(QWidget* dispensingFrame, QWidget* stampingFrame)
{
    m_ctlSet = new ctlDispenseSet(dispensingFrame);
    m_ctlSet->setObjectName(QStringLiteral("ctlSet"));
    m_copySet = new ctlCopySet(dispensingFrame);
    m_copySet->setObjectName(QStringLiteral("CopySet"));
    m_copySet->hide();

    DispenseSetChooser& chooser = m_ctlSet->logic();
    chooser.OnChangeSet = [this](const QString& name) { ctlSet_OnChangeSet(name); };
    // The three chooser commands share one panel and differ only in the mode given to openCopySet.
    // That method has no error trap of its own, so guardSlot supplies it here.
    chooser.OnNewSet = [this] { guardSlot(this, "ctlSet_OnNewSet", [&] { openCopySet(kCopySetNew); }); };
    chooser.OnCopySet = [this] { guardSlot(this, "ctlSet_OnCopySet", [&] { openCopySet(kCopySetCopy); }); };
    chooser.OnEditSet = [this] { guardSlot(this, "ctlSet_OnEditSet", [&] { openCopySet(kCopySetUpdate); }); };
    CopySetPanel& panel = m_copySet->logic();
    panel.OnClose = [this](bool& cancel) {
        // The flag is only read and copied; nothing is written back through the reference, so this
        // handler does not change the panel's own cancel state.
        const bool cancelled = cancel;
        guardSlot(this, "CopySet_OnClose", [&] { CopySet_OnClose(cancelled); });
    };
    panel.CopyShape = [this](CopySetRequest& request) { CopySet_CopyShape(request.dieName, request.SetName); };

    // The tips and pastes panel re-initialises this chooser after its changes.
    DiePageHooks hooks = diePageHooks();
    // The current hooks are copied, one entry is replaced and the whole set is stored again, so
    // hooks installed by others survive.
    hooks.getDispenseSetCtl = [this] { return &m_ctlSet->logic(); };
    (void)setDiePageHooks(std::move(hooks));

    for (int i = 0; i < 2; ++i) {
        QWidget* frame = i == 0 ? dispensingFrame : stampingFrame;
        auto* bar = new ctlShapeControl(frame);
        bar->setObjectName(QStringLiteral("ShapeControl%1").arg(i));
        m_shapeControl[size_t(i)] = bar;
        // Each lambda copies i, because the loop variable is gone by the time a signal arrives.
        connect(bar, &ctlShapeControl::NewShape, this,
                [this, i] { guardSlot(this, "ShapeControl_OnNewShape", [&] { ShapeControl_OnNewShape(i); }); });
        connect(bar, &ctlShapeControl::EditShape, this,
                [this, i] { guardSlot(this, "ShapeControl_OnEditShape", [&] { ShapeControl_OnEditShape(i); }); });
        connect(bar, &ctlShapeControl::RemoveShape, this,
                [this, i] { guardSlot(this, "ShapeControl_OnDeleteShape", [&] { ShapeControl_OnDeleteShape(i); }); });

        // The set's shape may use every kind; the stamping shape only the kinds without lines.
        auto* props = new dispense::ctlShapeProps(frame);
        props->setObjectName(QStringLiteral("ctlShapeProps%1").arg(i));
        props->LinesAllowed(i == 0);
        props->setEditedDieSource([] { return editedDie(); });
        // The panel and the editor lie over the tab's grid: painted opaque.
        props->setAutoFillBackground(true);
        props->hide();
        m_shapeProps[size_t(i)] = props;
        // The OK handler traps its errors itself, as do the editor's save and cancel handlers, so
        // these are connected without guardSlot.
        connect(props, &dispense::ctlShapeProps::OnOK, this, [this, i] { ctlShapeProps_OnOK(i); });
        connect(props, &dispense::ctlShapeProps::OnCancel, this, [this, i] { ctlShapeProps_OnCancel(i); });

        auto* editor = new ctlDispensing(frame);
        editor->setObjectName(QStringLiteral("ctlDispensing%1").arg(i));
        editor->LinesAllowed(i == 0);
        // The die is looked up on each call instead of being captured, so the editor follows a
        // change of the edited die.
        editor->editor().setEditedDieSource([] { return editedDie(); });
        editor->setAutoFillBackground(true);
        // "Undo" acts while the editor's own owner has a stored shape.
        if (i == 0) {
            // The source reads the current set at the moment it is called. An empty pointer covers
            // both no current set and a set without a shape.
            editor->editor().setStoredShapeSource([] {
                const comrt::ComPtr<IDispenseSet>& set = CurrentDispenseSet();
                return set ? setShape(set.get()) : comrt::ComPtr<IDispenseShape>();
            });
        } else {
            editor->editor().setStoredShapeSource([] {
                const comrt::ComPtr<IDie> die = editedDie();
                return die ? stampingShape(die.get()) : comrt::ComPtr<IDispenseShape>();
            });
        }
        editor->hide();
        m_dispensing[size_t(i)] = editor;
        connect(editor, &ctlDispensing::OnSave, this, [this, i] { ctlDispensing_OnSave(i); });
        connect(editor, &ctlDispensing::OnCancel, this, [this, i] { ctlDispensing_OnCancel(i); });
        // Unlike save and cancel, this handler has no trap inside, hence the guard.
        connect(editor, &ctlDispensing::OnProps, this,
                [this, i] { guardSlot(this, "ctlDispensing_OnProps", [&] { ctlDispensing_OnProps(i); }); });
    }
}

void ctlProgramming::cmbDie_Click()
{
    // Copying needs a source die, so the button stays disabled while no name is chosen.
    setControlEnabled(m_cmdCopySet, !m_cmbDie->currentText().isEmpty());
}

// --- the shape buttons ---

void ctlProgramming::RefreshSetButtons()
{
    trapErrors("ctlProgramming.RefreshSetButtons", [&] {
        const comrt::ComPtr<IDispenseSet>& set = CurrentDispenseSet();
        // Without a current set the && stops before setShape, and all three buttons are disabled.
        // With a set that has no shape only New is enabled.
        showShapeButtons(m_shapeControl[0], bool(set), set && setShape(set.get()));
    });
}

void ctlProgramming::RefreshStampButtons()
{
    trapErrors("ctlProgramming.RefreshStampButtons", [&] {
        // Without an edited die there is nothing to make a stamping shape for.
        const comrt::ComPtr<IDie> die = editedDie();
        showShapeButtons(m_shapeControl[1], bool(die), die && stampingShape(die.get()));
    });
}

// The qualified call reaches the namespace function of the same name; an unqualified call would
// find this member again and recurse without end.
void ctlProgramming::resetDieShapChange()
{
    ::telvaro::resetDieShapChange();
}

// --- the set chooser and the copy panel ---

void ctlProgramming::ctlSet_OnChangeSet(const QString& name)
{
    trapErrors("ctlProgramming.ctlSet_OnChangeSet", [&] {
        // The set is looked up before the assignment, so a failed lookup leaves the previous
        // current set in place. The assignment must come before RefreshSetButtons, which reads the
        // current set.
        CurrentDispenseSet() = setByName(requiredDie().get(), name);
        runHook(screenPageHooks().FillDispenseSetGrid);
        RefreshSetButtons();
    });
}

// The copy panel takes the chooser's place at the same position. CopySet_OnClose and
// CopySet_CopyShape both undo this by showing the chooser and hiding the panel.
void ctlProgramming::openCopySet(int32_t mode)
{
    m_ctlSet->hide();
    m_copySet->move(m_ctlSet->pos());
    m_copySet->show();
    m_copySet->raise();
    m_copySet->InitControls(mode);
}

void ctlProgramming::CopySet_OnClose(bool cancel)
{
    m_ctlSet->show();
    // The chooser is re-read only when the panel was not cancelled; the grid and the buttons are
    // brought up to date either way.
    if (!cancel) m_ctlSet->Refresh();
    runHook(screenPageHooks().FillDispenseSetGrid);
    RefreshSetButtons();
    m_copySet->hide();
}

void ctlProgramming::CopySet_CopyShape(const QString& sourceDie, const QString& sourceSet)
{
    trapErrors("ctlProgramming.CopySet_CopyShape", [&] {
        const comrt::ComPtr<IDie> die = requiredDie();
        // With a set current the copy replaces it under its own name; otherwise it keeps
        // the source set's name.
        QString target = sourceSet, selection = sourceSet;
        // With "A" current and "B" as the source, B is copied into the edited die under the name
        // "A". With no current set, both target and selection are "B". The chooser's selection is
        // taken here, before Init below, so that it can be put back afterwards.
        if (const comrt::ComPtr<IDispenseSet>& current = CurrentDispenseSet()) {
            target = nameOf(current.get());
            selection = m_ctlSet->SelDispenseSet();
        }
        if (!g_Bonder) throw objectNotSet("g_Bonder");
        VARIANT_BOOL copied = VARIANT_FALSE;
        check(g_Bonder->createDispenseSetFrom(comrt::Bstr(sourceDie.toStdString()).get(),
                                              comrt::Bstr(sourceSet.toStdString()).get(),
                                              comrt::Bstr(nameOf(die.get()).toStdString()).get(),
                                              comrt::Bstr(target.toStdString()).get(), &copied),
              "IBonder.createDispenseSetFrom");
        // The set is fetched again by name so that the current set refers to what the server holds
        // after the copy, and the buttons then reflect its shape.
        CurrentDispenseSet() = setByName(die.get(), target);
        RefreshSetButtons();
        m_ctlSet->Init(die);
        m_ctlSet->SelDispenseSet(selection);
        m_ctlSet->show();
        m_copySet->hide();
    });
}

// --- the shape buttons' events ---

void ctlProgramming::ShapeControl_OnNewShape(int32_t index)
{
    dispense::ctlShapeProps* props = m_shapeProps[size_t(index)];
    props->show();
    props->raise();
    props->InitNew();
}

// Any pending rescale runs first, so the editor opens on points that already match the die's size.
void ctlProgramming::ShapeControl_OnEditShape(int32_t index)
{
    trapErrors("ctlProgramming.ShapeControl_OnEditShape", [&] {
        UpdateShapesToDieSize();
        reopenShapeEditor(index);
    });
}

// Reads the shape from its owner again instead of reusing what the editor last held. With no shape
// nothing opens. A missing current set is passed over silently for index 0, while a missing die
// raises an error for index 1.
void ctlProgramming::reopenShapeEditor(int32_t index)
{
    comrt::ComPtr<IDispenseShape> shape;
    if (index == 0) {
        if (const comrt::ComPtr<IDispenseSet>& set = CurrentDispenseSet()) shape = setShape(set.get());
    } else {
        shape = stampingShape(requiredDie().get());
    }
    if (!shape) return;
    ctlDispensing* editor = m_dispensing[size_t(index)];
    editor->Init(shape);
    editor->show();
    editor->raise();
}

void ctlProgramming::ShapeControl_OnDeleteShape(int32_t index)
{
    // The server deletes the shape it replaces at once; no question.
    if (index == 0) {
        const comrt::ComPtr<IDispenseSet>& set = CurrentDispenseSet();
        if (!set) throw objectNotSet("CurrentDispenseSet");
        // Assigning null removes the shape from its owner. The buttons are refreshed afterwards
        // because they are derived from the owner's stored shape.
        check(set->putref_DispenseShape(nullptr), "IDispenseSet.DispenseShape");
        RefreshSetButtons();
    } else {
        check(requiredDie()->putref_StampingShape(nullptr), "IDie.StampingShape");
        RefreshStampButtons();
    }
}

// --- the shape parameters panels ---

void ctlProgramming::ctlShapeProps_OnOK(int32_t index)
{
    trapErrors("ctlProgramming.ctlShapeProps_OnOK", [&] {
        // A client-made shape lives on only when given to an owner (the editor's OnSave).
        comrt::ComPtr<IDispenseShape> shape = newDispenseShape();
        // A set shape needs a set to be given to later, so without one the panel stays open and
        // the editor is not started.
        if (index == 0 && !CurrentDispenseSet()) return;
        dispense::ctlShapeProps* props = m_shapeProps[size_t(index)];
        props->hide();
        std::vector<double> values = props->Values();
        const int32_t kind = props->SType();
        ctlDispensing* editor = m_dispensing[size_t(index)];
        // The editor starts from the new, empty-handed shape plus the panel's values and kind. The
        // owner is not touched until ctlDispensing_OnSave.
        editor->InitShape(shape, values, kind);
        editor->show();
        editor->raise();
    });
}

void ctlProgramming::ctlShapeProps_OnCancel(int32_t index)
{
    m_shapeProps[size_t(index)]->hide();
}

// --- the shape editors ---

void ctlProgramming::ctlDispensing_OnSave(int32_t index)
{
    trapErrors("ctlProgramming.ctlDispensing_OnSave", [&] {
        // An editor that holds no shape has nothing to store, and the owner keeps what it has.
        const comrt::ComPtr<IDispenseShape> shape = m_dispensing[size_t(index)]->DispenseShape();
        if (!shape) return;
        if (index == 0) {
            const comrt::ComPtr<IDispenseSet> set = CurrentDispenseSet();
            if (!set) throw objectNotSet("CurrentDispenseSet");
            check(set->putref_DispenseShape(shape.get()), "IDispenseSet.DispenseShape");
            // The shape is read back from the set after the assignment, and that object is the one
            // saved. A set that returns none at this point is reported as an error.
            const comrt::ComPtr<IDispenseShape> stored = setShape(set.get());
            if (!stored) throw objectNotSet("IDispenseSet.DispenseShape");
            check(stored->Save(), "IDispenseShape.Save");
            RefreshSetButtons();
        } else {
            const comrt::ComPtr<IDie> die = requiredDie();
            check(die->putref_StampingShape(shape.get()), "IDie.StampingShape");
            const comrt::ComPtr<IDispenseShape> stored = stampingShape(die.get());
            if (!stored) throw objectNotSet("IDie.StampingShape");
            check(stored->Save(), "IDispenseShape.Save");
            RefreshStampButtons();
        }
    });
}

// Reverts the editor to the stored shape by refreshing from the inside out: elements, then the
// shape, then its owner. Only then is the shape read from the owner again and handed to the
// editor.
void ctlProgramming::ctlDispensing_OnCancel(int32_t index)
{
    trapErrors("ctlProgramming.ctlDispensing_OnCancel", [&] {
        ctlDispensing* editor = m_dispensing[size_t(index)];
        if (editor->DispenseShape()) {
            // The owner's stored shape, every element re-read from the database.
            comrt::ComPtr<IDispenseSet> set;
            comrt::ComPtr<IDie> die;
            comrt::ComPtr<IDispenseShape> stored;
            if (index == 0) {
                set = CurrentDispenseSet();
                if (!set) throw objectNotSet("CurrentDispenseSet");
                stored = setShape(set.get());
                if (!stored) throw objectNotSet("IDispenseSet.DispenseShape");
            } else {
                die = requiredDie();
                stored = stampingShape(die.get());
                if (!stored) {
                    // A stamping shape that was never saved has no stored state to return to, so
                    // cancelling closes the editor. For index 0 the same situation raises an error
                    // instead.
                    ctlDispensing_OnProps(index);
                    return;
                }
            }
            {
                const ShapeElements elements = dispenseElements(stored);
                for (const auto& el : elements)
                    check(el->Refresh(), "IDispenseElement.Refresh");
            }
            check(stored->Refresh(), "IDispenseShape.Refresh");
            if (index == 0) {
                check(set->Refresh(), "IDispenseSet.Refresh");
                editor->setDispenseShape(setShape(set.get()));
            } else {
                check(die->Refresh(), "IDie.Refresh");
                editor->setDispenseShape(stampingShape(die.get()));
            }
        }
        if (!editor->bEdit()) {
            RefreshSetButtons();
            RefreshStampButtons();
        }
    });
}

void ctlProgramming::ctlDispensing_OnProps(int32_t index)
{
    m_dispensing[size_t(index)]->hide();
    RefreshSetButtons();
    RefreshStampButtons();
}

// --- "Copy Shape From" and the rescale ---

void ctlProgramming::cmdCopySet_Click()
{
    // The hourglass while the server copies; back to the default before an error is shown.
    struct Cursor {
        bool busy = false;
        void wait()
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            busy = true;
        }
        // The destructor runs while an exception unwinds, so the cursor is restored before
        // trapErrors handles it. Qt keeps override cursors on a stack, and busy ensures that only
        // a cursor set here is removed.
        ~Cursor()
        {
            if (busy) QApplication::restoreOverrideCursor();
        }
    };
    trapErrors("ctlProgramming.cmdCopySet_Click", [&] {
        const comrt::ComPtr<IDie> die = editedDie();
        if (!die) return;
        if (!g_Bonder) throw objectNotSet("g_Bonder");
        const QString source = m_cmbDie->currentText();
        comrt::ComPtr<IDie> from;
        check(g_Bonder->getDieByName(comrt::Bstr(source.toStdString()).get(), from.put()), "IBonder.getDieByName");
        // A source die that is not found or has no stamping shape ends the command before the wait
        // cursor appears and before the edited die is touched.
        if (!from || !stampingShape(from.get())) return;
        Cursor cursor;
        cursor.wait();
        VARIANT_BOOL copied = VARIANT_FALSE;
        check(g_Bonder->createStampShapeFrom(comrt::Bstr(source.toStdString()).get(),
                                             comrt::Bstr(nameOf(die.get()).toStdString()).get(), &copied),
              "IBonder.createStampShapeFrom");
        RefreshStampButtons();
    });
}

// Applies a pending change of die size to the stored shapes, driven by the shared flags
// DispenseShapesResize and StampingShapeResize. For sets with 0, 1 and 4 elements only the last is
// scaled: the question comes up once, and after Yes the stamping shape follows without a second
// one.
void ctlProgramming::UpdateShapesToDieSize()
{
    const comrt::ComPtr<IDie> die = editedDie();
    if (!die) return;
    // One answer holds for the set shapes and the stamping shape alike: No leaves both as
    // they are and drops the change.
    bool declined = false;
    const auto agreed = [&] {
        if (!AskShapeUpdate) return true;
        // Cleared before asking, so later calls return true at once. That is sound because a No in
        // the set loop leaves the method, and the stamping shape is the last to ask. Any answer
        // other than No counts as consent.
        AskShapeUpdate = false;
        declined = dialogs().message(QString::fromUtf8(kShapeUpdateQuestion), MsgButtons::YesNo, {},
                                     MsgIcon::Exclamation, this) == MsgAnswer::No;
        return !declined;
    };
    if (DispenseShapesResize) {
        comrt::ComPtr<ISetEnumeration> sets;
        check(die->getAllDispenseSets(sets.put()), "IDie.getAllDispenseSets");
        // Shapes are collected first and changed afterwards, so the enumeration is finished before
        // the question is shown or anything is saved.
        std::vector<comrt::ComPtr<IDispenseShape>> shapes;
        bool anySet = false;
        forEachItem<IDispenseSet>(sets.get(), [&](IDispenseSet* set) {
            anySet = true;
            if (comrt::ComPtr<IDispenseShape> shape = setShape(set); scalable(shape)) shapes.push_back(std::move(shape));
        });
        if (anySet) {
            for (const auto& shape : shapes) {
                if (!agreed()) {
                    // Both flags are dropped, so the refused change is not offered again for the
                    // stamping shape or at the next edit.
                    DispenseShapesResize = false;
                    StampingShapeResize = false;
                    return;
                }
                scaleShape(shape);
            }
            // Cleared once the die has at least one set, even if none of its shapes qualified. For
            // a die without sets the flag stays up.
            DispenseShapesResize = false;
        }
    }
    if (StampingShapeResize) {
        const comrt::ComPtr<IDispenseShape> shape = stampingShape(die.get());
        if (scalable(shape)) {
            if (agreed()) scaleShape(shape);
            // Yes and No both settle the change. If the shape is missing or has fewer than two
            // elements, this line is not reached and the flag remains set for a later call.
            StampingShapeResize = false;
        }
    }
}

}  // namespace telvaro
