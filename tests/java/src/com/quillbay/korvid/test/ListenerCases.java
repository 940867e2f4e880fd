package com.quillbay.korvid.test;

import static com.quillbay.korvid.test.Peers.atoms;

import com.quillbay.korvid.KorvidEvent;
import com.quillbay.korvid.KorvidListener;
import com.quillbay.korvid.KorvidMatrix;
import com.quillbay.zav.Atom;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;

/** The listener natives: events as they arrive, from any thread. */
final class ListenerCases {
    static final class Recording extends KorvidListener {
        final List<KorvidEvent> events = new ArrayList<>();

        Recording(String subject) { super(subject); }

        @Override
        public synchronized void notify(KorvidEvent e) { events.add(e); }

        synchronized int count(String message) {
            int n = 0;
            for (KorvidEvent e : events) n += e.getMessage().equals(message) ? 1 : 0;
            return n;
        }

        synchronized KorvidEvent last() { return events.isEmpty() ? null : events.get(events.size() - 1); }
    }

    static void run(Check c) {
        events(c);
        references(c);
        polling(c);
        threads(c);
    }

    static KorvidMatrix subject(String name) { return new KorvidMatrix(atoms(name, 1, "char", 2)); }

    static void events(Check c) {
        KorvidMatrix s = subject("java_subject");
        Recording l = new Recording("java_subject");
        Notifier.send("java_subject", "modified", null);
        KorvidEvent e = l.last();
        c.that(e != null, "an event arrives");
        if (e != null) {
            c.equal("java_subject", e.getSubjectName(), "its subject");
            c.equal("modified", e.getMessage(), "its message");
            c.equal(new Atom[0], e.getArgs(), "no arguments");
        }
        Notifier.send("java_subject", "changed", atoms(3, "sym"));
        e = l.last();
        c.equal(atoms(3, "sym"), e == null ? null : e.getArgs(), "an int Atom and a string Atom");
        Notifier.send("java_subject", "Grüße\uD83D\uDE00", null);
        c.equal("Grüße\uD83D\uDE00", l.last().getMessage(), "texts cross whole");
        l.freePeer();
        s.freePeer();
    }

    static void references(Check c) {
        KorvidMatrix a = subject("java_first"), b = subject("java_second");
        Recording l = new Recording("java_first");
        l._attach("java_second");
        Notifier.send("java_first", "one", null);
        Notifier.send("java_second", "two", null);
        c.equal(0, l.count("one"), "the old subject is left");
        c.equal(1, l.count("two"), "the new subject is heard");
        WeakReference<Recording> weak = new WeakReference<>(l);
        l.freePeer();
        l = null;
        for (int i = 0; i < 20 && weak.get() != null; i++) System.gc();
        c.that(weak.get() == null, "freeing the peer lets the listener go");
        KorvidListener none = new KorvidListener("java_first");
        none.freePeer();
        none._attach("java_second");  // a peer of 0 does nothing
        a.freePeer();
        b.freePeer();
    }

    static void polling(Check c) {
        Recording l = new Recording("java_later");
        Notifier.runHost(50);
        KorvidMatrix later = subject("java_later");
        Notifier.runHost(500);
        Notifier.send("java_later", "hello", null);
        c.equal(1, l.count("hello"), "a subject that comes later is found");
        l.freePeer();
        later.freePeer();
    }

    static void threads(Check c) {
        KorvidMatrix s = subject("java_threads");
        Recording l = new Recording("java_threads");
        int before = Thread.getAllStackTraces().size();
        Notifier.fromThreads("java_threads", 8, 25);
        c.equal(before, Thread.getAllStackTraces().size(), "the short-lived threads ended detached");
        Notifier.fromScheduler("java_threads", 10);  // the scheduler thread stays attached while it runs
        c.equal(8 * 25 + 10, l.count("modified"), "every notification arrives");
        l.freePeer();
        s.freePeer();
    }

    private ListenerCases() {}
}
