package com.quillbay.korvid.test;

final class ListenerCases {
    static void run(Check c) {}

    private ListenerCases() {}
}
