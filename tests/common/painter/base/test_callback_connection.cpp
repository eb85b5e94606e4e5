/*
 * Checks that a connection handle, built from the weak reference that Callbacks::Add returns plus
 * a pointer to the list, can remove its registration once, report expiry, and block and unblock
 * it. Disconnect succeeds only while both the record and the list are reachable; an empty handle,
 * a null list or a dead list makes every call a no-op. Several cases build the list in local
 * storage, destroy it by hand and overwrite the bytes, so the handle has to work from the shared
 * record alone. Destroying the handle, or a ParametersPtrMap entry that owns one, leaves the
 * registration in place. The last case drives a ParameterInt's typed list through
 * CallbackConnectionInterface.
 */
#include "common/painter/base/callback_connection.h"
#include "common/painter/base/parameter_int.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QtTest>
#include <cstring>
#include <new>

namespace
{
using IntList = Callbacks<int>;
using IntConnection = CallbackConnection<IntList>;

// Two registrations, each counting its calls.
struct Fixture
{
    IntList list;
    int first = 0;
    int second = 0;
    // This initializer reads list, so list must stay declared above it; the second registration is
    // added in the constructor body, after this one.
    IntConnection firstConnection{list.Add(any_thread(), [this](int) { ++first; }), &list};

    Fixture()
    {
        list.Add(any_thread(), [this](int) { ++second; });
    }
    // Each Process call runs every unblocked registration once with the argument 0.
    void Process() { list.Process("", 0); }
};
} // namespace

class TestCallbackConnection : public QObject
{
    Q_OBJECT
private slots:
    void disconnectRemovesOnce()
    {
        Fixture f;
        QVERIFY(!f.firstConnection.IsExpired());
        // The first Disconnect removes the record from the list, so the count drops from 2 to 1.
        QVERIFY(f.firstConnection.Disconnect());
        QVERIFY(f.firstConnection.IsExpired());
        QCOMPARE(f.list.GetCount(), 1);
        f.Process();
        QCOMPARE(f.first, 0);
        QCOMPARE(f.second, 1);
        // Now that the handle is expired, Disconnect reports false instead of removing anything.
        QVERIFY(!f.firstConnection.Disconnect());
        // Harmless once expired.
        f.firstConnection.Block();
        f.firstConnection.Unblock();
    }

    void emptyHandleDoesNothing()
    {
        IntList list;
        list.Add(any_thread(), [](int) {});
        // A default-constructed weak reference is empty, so the handle counts as expired from the
        // start.
        IntConnection noRecord(IntList::CallbackWeak(), &list);
        QVERIFY(noRecord.IsExpired());
        QVERIFY(!noRecord.Disconnect());

        auto weak = list.Add(any_thread(), [](int) {});
        // With a null list pointer Disconnect fails, and the count of 2 shows neither registration
        // was removed.
        IntConnection noList(weak, nullptr);
        QVERIFY(!noList.Disconnect());
        QCOMPARE(list.GetCount(), 2);
    }

    void blockSkipsUntilUnblocked()
    {
        Fixture f;
        // Block only skips this record, so the first pass gives first 0 and second 1; after
        // Unblock both run, giving 1 and 2.
        f.firstConnection.Block();
        f.Process();
        QCOMPARE(f.first, 0);
        QCOMPARE(f.second, 1);
        f.firstConnection.Unblock();
        f.Process();
        QCOMPARE(f.first, 1);
        QCOMPARE(f.second, 2);
    }

    void disconnectFromItsOwnCallback()
    {
        IntList list;
        std::unique_ptr<IntConnection> self;
        int selfCalls = 0;
        int later = 0;
        bool removed = false;
        // The lambda captures self by reference, and self is set before Process runs, so self-> is
        // valid inside the call.
        self.reset(new IntConnection(list.Add(any_thread(),
                                              [&](int) {
                                                  ++selfCalls;
                                                  removed = self->Disconnect();
                                              }),
                                     &list));
        list.Add(any_thread(), [&](int) { ++later; });
        list.Process("", 0);
        QVERIFY(removed);
        QCOMPARE(later, 1); // the pass goes on past the removed registration
        list.Process("", 0);
        // selfCalls stays at 1 on the second pass because the record left the list during the
        // first pass.
        QCOMPARE(selfCalls, 1);
        QCOMPARE(later, 2);
        QVERIFY(self->IsExpired());
    }

    void destroyingTheHandleKeepsTheRegistration()
    {
        IntList list;
        int calls = 0;
        auto weak = list.Add(any_thread(), [&](int) { ++calls; });
        // The handle is created and destroyed at once; the registration survives and is still
        // called.
        std::make_unique<IntConnection>(weak, &list).reset();
        list.Process("", 0);
        QCOMPARE(calls, 1);

        // Nor does the binding record disconnect anything when it goes: the registry does that.
        QObject sender;
        int qtCalls = 0;
        auto qtConnection = connect(&sender, &QObject::objectNameChanged, [&] { ++qtCalls; });
        {
            // The entry holds no widget, a live Qt connection and a handle, and starts with both
            // flags false; when it leaves scope, both the list registration and the Qt connection
            // still fire afterwards.
            ParametersPtrMap::Entry entry(nullptr, qtConnection,
                                          std::make_unique<IntConnection>(weak, &list));
            QVERIFY(!entry.mFlag);
            QVERIFY(!entry.mWidgetUpdating);
        }
        list.Process("", 0);
        QCOMPARE(calls, 2);
        sender.setObjectName("x");
        QCOMPARE(qtCalls, 1);
    }

    void disconnectAfterTheListIsGone()
    {
        int calls = 0;
        std::unique_ptr<IntConnection> handle;
        {
            IntList list;
            handle.reset(new IntConnection(list.Add(any_thread(), [&](int) { ++calls; }), &list));
        }
        // Destroying the list expires its record, so all four calls are no-ops and the callback
        // never ran.
        QVERIFY(handle->IsExpired());
        QVERIFY(!handle->Disconnect());
        handle->Block();
        handle->Unblock();
        QCOMPARE(calls, 0);
    }

    void disconnectWhenTheRecordOutlivesItsList()
    {
        // Someone else (another handle's Block, say) still holds the record while the list is
        // destroyed. The list's storage is then scribbled over, so touching it would crash.
        alignas(IntList) unsigned char storage[sizeof(IntList)];
        // Placement new into local storage lets the test destroy the list and then overwrite its
        // bytes.
        auto* list = new (storage) IntList;
        IntConnection handle(list->Add(any_thread(), [](int) {}), list);
        auto record = IntList::CallbackWeak(list->Add(any_thread(), [](int) {}));
        IntConnection second(record, list);
        // held keeps the second record alive after its list is destroyed.
        auto held = record.lock();
        list->~IntList();
        std::memset(storage, 0xA5, sizeof storage);

        QVERIFY(handle.IsExpired());
        // The record is still alive, yet Disconnect must return false without reading the
        // overwritten list.
        QVERIFY(!second.IsExpired());
        QVERIFY(!second.Disconnect());
        // Block works on the record itself, which held shows as blocked.
        second.Block();
        QVERIFY(held->blocked);
    }

    void disconnectWhenACopyOfTheListOutlivesIt()
    {
        // A copied list shares the record, so the record stays live after the handle's list is
        // gone; the handle must still not touch the destroyed list.
        alignas(IntList) unsigned char storage[sizeof(IntList)];
        auto* list = new (storage) IntList;
        int calls = 0;
        IntConnection handle(list->Add(any_thread(), [&](int) { ++calls; }), list);
        // The copy shares the record, so the handle stays unexpired after the original list is
        // destroyed.
        IntList copy(*list);
        list->~IntList();
        std::memset(storage, 0xA5, sizeof storage);

        QVERIFY(!handle.IsExpired());
        QVERIFY(!handle.Disconnect());
        copy.Process("", 0);
        QCOMPARE(calls, 1); // still registered in the copy
    }

    void typedParameterListThroughTheInterface()
    {
        int target = 0;
        // SetValue notifies the typed list with the parameter pointer, and the listener records
        // GetValue: 5 is seen, 6 is blocked, 7 is seen, and 8 comes after Disconnect, giving {5,
        // 7}.
        ParameterInt p(&target, 1, "Ids::INT", 0, 100, 0);
        QList<int> seen;
        using Connection = CallbackConnection<Callbacks<ParameterInt*>>;
        // Held through the interface pointer, so Block, Unblock, Disconnect and IsExpired are
        // called through it.
        std::unique_ptr<CallbackConnectionInterface> c = std::make_unique<Connection>(
            p.GetTypedCallbacks().Add(any_thread(), [&](ParameterInt* q) { seen << q->GetValue(); }),
            &p.GetTypedCallbacks());
        p.SetValue(5);
        c->Block();
        p.SetValue(6);
        c->Unblock();
        p.SetValue(7);
        QVERIFY(c->Disconnect());
        p.SetValue(8);
        QCOMPARE(seen, (QList<int>{5, 7}));
        QVERIFY(c->IsExpired());

        // A registration whose parameter is destroyed expires with it.
        auto q = std::make_unique<ParameterInt>(&target, 2, "Ids::OTHER", 0, 10, 0);
        Connection gone(q->GetTypedCallbacks().Add(any_thread(), [](ParameterInt*) {}),
                        &q->GetTypedCallbacks());
        // Destroying the parameter destroys its typed list and with it the only owner of the
        // record.
        q.reset();
        QVERIFY(gone.IsExpired());
        QVERIFY(!gone.Disconnect());
    }
};

QTEST_GUILESS_MAIN(TestCallbackConnection)
#include "test_callback_connection.moc"
