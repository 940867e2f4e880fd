package com.quillbay.korvid;

import com.quillbay.zav.Atom;

/** One notification of a listener's subject. */
public class KorvidEvent {
    private final String subjectName;
    private final String message;
    private final Atom[] args;

    public KorvidEvent(String subjectName, String message, Atom[] args) {
        this.subjectName = subjectName;
        this.message = message;
        this.args = args;
    }

    public String getSubjectName() { return subjectName; }

    public String getMessage() { return message; }

    public Atom[] getArgs() { return args; }
}
