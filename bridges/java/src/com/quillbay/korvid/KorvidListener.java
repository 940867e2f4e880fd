package com.quillbay.korvid;

/**
 * Receives the notifications of the library object registered under a subject name, on whatever
 * thread sends them; subclasses override notify.
 */
public class KorvidListener extends KorvidObject {
    public KorvidListener(String subjectName) {
        super("kvd.listener", null);
        _attach(subjectName);
    }

    /** Follows another subject. */
    public native void _attach(String subjectName);

    public void notify(KorvidEvent e) {
    }
}
