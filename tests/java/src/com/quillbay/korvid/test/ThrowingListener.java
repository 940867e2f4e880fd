package com.quillbay.korvid.test;

import com.quillbay.korvid.KorvidEvent;
import com.quillbay.korvid.KorvidListener;

/** A listener whose notify throws, for the callback's exception handling. */
public final class ThrowingListener extends KorvidListener {
    public int calls;

    public ThrowingListener(String subject) { super(subject); }

    @Override
    public void notify(KorvidEvent e) {
        calls++;
        throw new IllegalStateException("thrown by notify");
    }
}
