package com.quillbay.korvid.test;

import com.quillbay.korvid.KorvidObject;
import com.quillbay.zav.Atom;
import java.lang.reflect.Field;

/** Test helpers: atoms, the peer field, and the recording library object. */
final class Peers {
    private static final Field PEER;

    static {
        try {
            PEER = KorvidObject.class.getDeclaredField("_p_obj");
            PEER.setAccessible(true);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static long peer(KorvidObject o) {
        try {
            return PEER.getLong(o);
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
    }

    /** Makes o stand for the library object that from stands for. */
    static void share(KorvidObject from, KorvidObject o) {
        try {
            PEER.setLong(o, PEER.getLong(from));
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
    }

    static KorvidObject recorder() { return new KorvidObject("kvd.java.recorder", null); }

    /** The recorder's last message: its name, then its atoms. */
    static Atom[] last(KorvidObject recorder) { return recorder.send("last", (Atom[]) null); }

    static Atom[] atoms(Object... values) {
        Atom[] out = new Atom[values.length];
        for (int i = 0; i < values.length; i++) {
            Object v = values[i];
            if (v instanceof Integer) out[i] = Atom.newAtom((Integer) v);
            else if (v instanceof Float) out[i] = Atom.newAtom((Float) v);
            else if (v instanceof Double) out[i] = Atom.newAtom(((Double) v).floatValue());
            else if (v != null) out[i] = Atom.newAtom(v.toString());
        }
        return out;
    }

    private Peers() {}
}
