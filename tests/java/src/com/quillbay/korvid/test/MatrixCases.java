package com.quillbay.korvid.test;

final class MatrixCases {
    static void run(Check c) {}

    private MatrixCases() {}
}
