package com.quillbay.korvid.test;

/** The Java side of the bridge's tests: run(group) answers the number of failures. */
public final class BridgeTest {
    public static int run(String group) throws Exception {
        Check c = new Check();
        switch (group) {
            case "objects": ObjectCases.run(c); break;
            case "matrix": MatrixCases.run(c); break;
            case "listener": ListenerCases.run(c); break;
            default: c.that(false, "unknown group " + group);
        }
        return c.failures;
    }

    private BridgeTest() {}
}
