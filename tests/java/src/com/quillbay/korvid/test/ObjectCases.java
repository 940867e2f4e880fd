package com.quillbay.korvid.test;

import static com.quillbay.korvid.test.Peers.atoms;
import static com.quillbay.korvid.test.Peers.last;

import com.quillbay.korvid.KorvidMatrix;
import com.quillbay.korvid.KorvidObject;
import com.quillbay.zav.Atom;
import java.util.function.Consumer;
import java.util.function.Function;

/** The object natives, called as Java code calls them. */
final class ObjectCases {
    static void run(Check c) {
        creation(c);
        emptyPeer(c);
        messages(c);
        attributes(c);
        matrixcalc(c);
    }

    static void creation(Check c) {
        KorvidObject a = Peers.recorder(), b = Peers.recorder();
        c.that(Peers.peer(a) != 0, "a dotted class name makes its library class");
        c.equal("kvd_java_recorder", a.getKorvidClass(), "class name");
        c.that(a.getRegisteredName() != null, "a fresh registered name");
        c.that(!a.getRegisteredName().equals(b.getRegisteredName()), "names differ");
        c.equal("kvd_matrix_wrapper", new KorvidMatrix(null).getKorvidClass(), "a Java matrix is a named matrix");
        for (String name : new String[] {"no.such.class", "x".repeat(300), null})
            c.equal(0L, Peers.peer(new KorvidObject(name, null)), "no peer for " + name);
        a.freePeer();
        c.equal(0L, Peers.peer(a), "freed");
        a.freePeer();
        c.equal(0L, Peers.peer(a), "freed twice");
        b.freePeer();
    }

    /** Every native on an object without a peer answers empty. */
    static void emptyPeer(Check c) {
        KorvidObject o = new KorvidObject("no.such.class", null);
        Object[][] rows = {
            {"bang", o.bang()},
            {"send int", o.send(1)},
            {"send float", o.send(1f)},
            {"send atoms", o.send("foo", atoms(1))},
            {"send strings", o.send("foo", new String[] {"a"})},
            {"setAttr", o.setAttr("values", 1)},
            {"getAttr", o.getAttr("values")},
            {"getAttrInt", o.getAttrInt("values")},
            {"getAttrFloat", o.getAttrFloat("values")},
            {"getAttrString", o.getAttrString("values")},
            {"getAttrIntArray", o.getAttrIntArray("values")},
            {"getRegisteredName", o.getRegisteredName()},
            {"getKorvidClass", o.getKorvidClass()},
            {"understands", o.understands("bang")},
            {"matrixcalc", o.matrixcalc(null, null)},
        };
        Object[] empty = {null, null, null, null, null, false, null, 0, 0f, null, null, null, null, false, false};
        for (int i = 0; i < rows.length; i++) c.equal(empty[i], rows[i][1], "peer 0: " + rows[i][0]);
    }

    static final class Sent {
        final String what;
        final Consumer<KorvidObject> send;
        final Atom[] arrives;

        Sent(String what, Consumer<KorvidObject> send, Atom[] arrives) {
            this.what = what;
            this.send = send;
            this.arrives = arrives;
        }
    }

    static void messages(Check c) {
        KorvidObject r = Peers.recorder();
        Sent[] rows = {
            new Sent("bang", o -> o.bang(), atoms("bang")),
            new Sent("int", o -> o.send(5), atoms("int", 5)),
            new Sent("float", o -> o.send(2.5f), atoms("float", 2.5f)),
            new Sent("atoms", o -> o.send("foo", atoms(1, 2.5f, "x")), atoms("foo", 1, 2.5f, "x")),
            new Sent("null atoms", o -> o.send("foo", (Atom[]) null), atoms("foo")),
            new Sent("one int", o -> o.send("foo", 7), atoms("foo", 7)),
            new Sent("ints", o -> o.send("foo", new int[] {1, -2}), atoms("foo", 1, -2)),
            new Sent("no ints", o -> o.send("foo", new int[0]), atoms("foo")),
            new Sent("null ints", o -> o.send("foo", (int[]) null), atoms("foo")),
            new Sent("one float", o -> o.send("foo", 0.5f), atoms("foo", 0.5f)),
            new Sent("floats", o -> o.send("foo", new float[] {0.25f, 4f}), atoms("foo", 0.25f, 4f)),
            new Sent("string", o -> o.send("foo", "s"), atoms("foo", "s")),
            new Sent("null string", o -> o.send("foo", (String) null), atoms("foo", "")),
            new Sent("strings", o -> o.send("foo", new String[] {"a", null}), atoms("foo", "a", "")),
            new Sent("unicode", o -> o.send("foo", "Grüße\uD83D\uDE00"), atoms("foo", "Grüße\uD83D\uDE00")),
        };
        for (Sent s : rows) {
            s.send.accept(r);
            c.equal(s.arrives, last(r), "arrives: " + s.what);
        }
        c.equal(null, r.send("foo", 1), "a method that answers nothing gives null");
        c.equal(atoms(1, "b"), r.send("echo", atoms(1, "b")), "an atom-array answer");
        c.equal(null, r.send("empty", (Atom[]) null), "an empty atom-array answer gives null");
        c.that(r.understands("echo") && !r.understands("nope"), "understands");
        KorvidMatrix m = new KorvidMatrix(atoms(1, "char", 2));
        c.equal(null, m.send("getmatrix", (Atom[]) null), "getmatrix answers no value");
        c.equal(atoms(0), m.send("getcell", new int[] {1}), "the matrix is still there");
        r.freePeer();
        m.freePeer();
    }

    static final class Read {
        final String what;
        final Function<KorvidObject, Object> get;
        final Object want;

        Read(String what, Function<KorvidObject, Object> get, Object want) {
            this.what = what;
            this.get = get;
            this.want = want;
        }
    }

    static void attributes(Check c) {
        KorvidObject r = Peers.recorder();
        c.that(r.setAttr("values", 3), "setAttr answers true");
        Read[] afterInt = {
            new Read("getAttr", o -> o.getAttr("values"), atoms(3)),
            new Read("getAttrInt", o -> o.getAttrInt("values"), 3),
            new Read("getAttrIntArray", o -> o.getAttrIntArray("values"), new int[] {3}),
            new Read("getAttrFloat", o -> o.getAttrFloat("values"), 3f),
            new Read("getAttrString", o -> o.getAttrString("values"), ""),
            new Read("getAttrStringArray", o -> o.getAttrStringArray("values"), new String[] {""}),
        };
        for (Read row : afterInt) c.equal(row.want, row.get.apply(r), "after 3: " + row.what);
        r.setAttr("values", new String[] {"a", "b"});
        c.equal(new String[] {"a", "b"}, r.getAttrStringArray("values"), "strings");
        c.equal("a", r.getAttrString("values"), "first string");
        r.setAttr("values", new float[] {0.5f, 1.5f});
        c.equal(new float[] {0.5f, 1.5f}, r.getAttrFloatArray("values"), "floats");
        r.setAttr("values", atoms(2, "x"));
        c.equal(atoms(2, "x"), r.getAttr("values"), "atoms");
        r.setAttr("values", (int[]) null);
        Read[] afterNone = {
            new Read("getAttr", o -> o.getAttr("values"), null),
            new Read("getAttrInt", o -> o.getAttrInt("values"), 0),
            new Read("getAttrIntArray", o -> o.getAttrIntArray("values"), null),
            new Read("getAttrFloatArray", o -> o.getAttrFloatArray("values"), null),
            new Read("getAttrString", o -> o.getAttrString("values"), null),
        };
        for (Read row : afterNone) c.equal(row.want, row.get.apply(r), "no values: " + row.what);
        c.that(!r.setAttr("nosuchattribute", 1), "an attribute that does not exist is not set");
        r.freePeer();
    }

    static void matrixcalc(Check c) {
        KorvidObject r = Peers.recorder();
        KorvidMatrix in = new KorvidMatrix(null), out = new KorvidMatrix(null);
        c.that(r.matrixcalc(in.getRegisteredName(), new Object[] {out, "nobody", null, out.getRegisteredName()}),
               "matrixcalc answers true");
        Atom[] got = last(r);
        c.equal(atoms("matrix_calc", 1, 2), java.util.Arrays.copyOf(got, 3), "one input, two outputs");

        KorvidMatrix a = new KorvidMatrix(atoms(1, "float32", 3));
        KorvidMatrix b = new KorvidMatrix(atoms(1, "float32", 3));
        KorvidMatrix sum = new KorvidMatrix(atoms(1, "float32", 3));
        a.send("setall", 1.5f);
        b.send("setall", 2f);
        KorvidObject op = new KorvidObject("kvd.op", null);
        c.that(op.setAttr("op", "+"), "op +");
        c.that(op.matrixcalc(new Object[] {a, b}, sum), "the operator runs");
        c.equal(atoms(3.5f), sum.send("getcell", new int[] {2}), "a + b in the output");
        for (KorvidObject o : new KorvidObject[] {r, in, out, a, b, sum, op}) o.freePeer();
    }

    private ObjectCases() {}
}
