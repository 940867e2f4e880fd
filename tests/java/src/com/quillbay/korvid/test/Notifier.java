package com.quillbay.korvid.test;

import com.quillbay.zav.Atom;

/** Notifications of a registered library object, sent by the test driver's natives. */
final class Notifier {
    /** The subject sends message with args, on the calling thread. */
    static native void send(String subject, String message, Atom[] args);

    /** Each of threads short-lived threads makes the subject send "modified" count times. */
    static native void fromThreads(String subject, int threads, int count);

    /** The host's scheduler thread makes the subject send "modified" count times. */
    static native void fromScheduler(String subject, int count);

    /** Lets the host run its clocks for ms milliseconds and drain its main queue. */
    static native void runHost(int ms);

    private Notifier() {}
}
