// zav: the host program's stand-in. Starts the library, then reads a patch file of host message
// text and runs it message by message on the main thread, printing the console to stdout.
//
//   module <file>                          load a box module (a path, or relative to the patch)
//   box <id> <class> [arguments...]        make a box
//   connect <id> <outlet> <id> <inlet>     and disconnect ... alike
//   delete <id>
//   send <id> <inlet> <message...>         deliver into an inlet (schedsend: on the scheduler)
//   advance <ms>                           move scheduler time, firing what falls due
//   drain                                  run the main thread's queues
//   assist <id> inlet|outlet <index>       print what the box says about it
//
// Lines beginning with '#' are comments. A message that cannot be run is reported with its line
// and the run goes on.
#include <kvd_startup.h>
#include <zav.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

zav_symbol *S(const char *t) { return gensym(t); }

// "error: kvd.op: matrix unknown (box a)": the owner's class, and its id when it sits in a patcher.
void print_line(int kind, void *owner, const char *text, void *) {
    const char *tag = kind == ZAV_POST_ERROR ? "error: " : kind == ZAV_POST_WARN ? "warning: " : "";
    std::string line = tag;
    zav_symbol *id = nullptr;
    if (object_valid(owner)) {
        if (zav_symbol *c = object_classname(owner)) line += std::string(c->s_name) + ": ";
        void *jb = nullptr;
        if (object_obex_lookup(owner, S("#B"), &jb) == ZAV_ERR_NONE) id = jbox_get_id(static_cast<zav_jbox *>(jb));
    }
    line += text ? text : "";
    if (id) line += std::string(" (box ") + id->s_name + ")";
    std::printf("%s\n", line.c_str());
}

struct Message {
    long line;
    std::vector<zav_atom> atoms;
};

// Lines whose first word begins with '#' are comments: blanked, their breaks kept for the line
// numbers.
std::string without_comments(std::string text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t first = text.find_first_not_of(" \t\r", at);
        if (first < end && text[first] == '#') std::fill(text.begin() + long(first), text.begin() + long(end), ' ');
        at = end + 1;
    }
    return text;
}

// Host message text split at ';', each message with the line it starts on.
std::vector<Message> read_messages(const std::string &text) {
    std::vector<Message> out;
    long pos = 0, end = long(text.size()), line = 1;
    Message cur{0, {}};
    std::vector<char> word(text.size() + 1);
    for (;;) {
        long before = pos;
        zav_atom a{};
        short got = readatom(word.data(), text.data(), &pos, end, &a);
        // Lines up to where the word begins belong before it, the rest (quoted breaks) after.
        long start = before;
        while (start < pos && std::strchr(" \t\r\n", text[size_t(start)])) {  // a zero byte is a blank too
            if (text[size_t(start)] == '\n') line++;
            start++;
        }
        long first_line = line;
        for (long i = start; i < pos; i++)
            if (text[size_t(i)] == '\n') line++;
        if (!got) break;
        if (a.a_type == A_SYM && a.a_w.w_sym == S(";")) {
            if (!cur.atoms.empty()) out.push_back(std::move(cur));
            cur = {0, {}};
            continue;
        }
        if (cur.atoms.empty()) cur.line = first_line;
        cur.atoms.push_back(a);
    }
    if (!cur.atoms.empty()) out.push_back(std::move(cur));
    return out;
}

class Runner {
  public:
    explicit Runner(std::string folder) : folder_(std::move(folder)), patcher_(zav_patcher_new()) {}
    ~Runner() { object_free(patcher_); }

    void run(const Message &m) {
        line_ = m.line;
        const std::vector<zav_atom> &a = m.atoms;
        zav_symbol *cmd = atom_getsym(&a[0]);
        std::string c = cmd ? cmd->s_name : "";
        if (c == "module" && a.size() == 2 && sym(a, 1)) return load(sym(a, 1)->s_name);
        if (c == "box" && a.size() >= 3 && sym(a, 2)) return box(a);
        if ((c == "connect" || c == "disconnect") && a.size() == 5 && num(a, 2) && num(a, 4)) return cord(c, a);
        if (c == "delete" && a.size() == 2) {
            if (void *b = find(a, 1)) zav_box_delete(b);
            return;
        }
        if ((c == "send" || c == "schedsend") && a.size() >= 4 && num(a, 2)) return send(c == "schedsend", a);
        if (c == "advance" && a.size() == 2 && num(a, 1)) return zav_sched_advance(atom_getfloat(&a[1]));
        if (c == "drain" && a.size() == 1) {
            zav_run_main_queue();
            return;
        }
        if (c == "assist" && a.size() == 4 && sym(a, 2) && num(a, 3)) return assist(a);
        fail("cannot be read: \"" + text_of(a, 0) + "\"");
    }

  private:
    static zav_symbol *sym(const std::vector<zav_atom> &a, size_t i) { return atom_getsym(&a[i]); }
    static bool num(const std::vector<zav_atom> &a, size_t i) { return a[i].a_type == A_LONG; }

    // The text of atoms from..to (exclusive; the end by default).
    static std::string text_of(const std::vector<zav_atom> &a, size_t from, size_t to = size_t(-1)) {
        char *t = nullptr;
        long n = 0;
        to = std::min(to, a.size());
        if (from >= to || atom_gettext(long(to - from), &a[from], &n, &t, 0) != ZAV_ERR_NONE || !t) return "";
        std::string s = t;
        sysmem_freeptr(t);
        return s;
    }

    void fail(const std::string &why) { object_error(nullptr, "patch line %ld: %s", line_, why.c_str()); }

    void *find(const std::vector<zav_atom> &a, size_t i) {
        zav_symbol *id = a[i].a_type == A_SYM ? a[i].a_w.w_sym : nullptr;
        if (!id) id = S(text_of(a, i, i + 1).c_str());  // numeric ids are names too
        if (void *b = zav_patcher_getbox(patcher_, id)) return b;
        fail(std::string("no box \"") + id->s_name + "\"");
        return nullptr;
    }

    void load(const char *file) {
        std::string path = file[0] == '/' ? file : folder_ + file;
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return fail(std::string("can't load module ") + file + ": " + dlerror());
        auto init = reinterpret_cast<void (*)()>(dlsym(h, "zav_module_init"));
        if (!init) return fail(std::string("module ") + file + " has no zav_module_init");
        init();
    }

    void box(const std::vector<zav_atom> &a) {
        zav_patcher_newbox(patcher_, text_of(a, 1, 2).c_str(), text_of(a, 2).c_str());
    }

    void cord(const std::string &c, const std::vector<zav_atom> &a) {
        void *src = find(a, 1), *dst = src ? find(a, 3) : nullptr;
        if (!src || !dst) return;
        long outlet = long(atom_getlong(&a[2])), inlet = long(atom_getlong(&a[4]));
        if (c == "connect") zav_box_connect(src, outlet, dst, inlet);
        else zav_box_disconnect(src, outlet, dst, inlet);
    }

    struct Delivery {
        void *box;
        long inlet;
        zav_symbol *s;
        long argc;
        zav_atom *argv;
    };

    static void *deliver(void *d) {
        auto *x = static_cast<Delivery *>(d);
        zav_box_send_atoms(x->box, x->inlet, x->s, x->argc, x->argv);
        return nullptr;
    }

    void send(bool on_scheduler, const std::vector<zav_atom> &a) {
        void *b = find(a, 1);
        if (!b) return;
        std::vector<zav_atom> msg(a.begin() + 3, a.end());
        Delivery d{b, long(atom_getlong(&a[2])), nullptr, long(msg.size()), msg.data()};
        if (msg[0].a_type == A_SYM) {
            d.s = msg[0].a_w.w_sym;
            d.argc--;
            d.argv = d.argc ? &msg[1] : nullptr;
        } else {
            d.s = S(msg.size() > 1 ? "list" : msg[0].a_type == A_LONG ? "int" : "float");
        }
        if (on_scheduler) zav_run_as_scheduler(deliver, &d);
        else deliver(&d);
    }

    void assist(const std::vector<zav_atom> &a) {
        void *b = find(a, 1);
        if (!b) return;
        std::string io = sym(a, 2)->s_name;
        if (io != "inlet" && io != "outlet") return fail("assist wants inlet or outlet");
        char text[ZAV_ASSIST_SIZE];
        zav_box_assist(b, io == "inlet" ? ZAV_ASSIST_INLET : ZAV_ASSIST_OUTLET, long(atom_getlong(&a[3])), text);
        post("assist %s %s %ld: %s", text_of(a, 1, 2).c_str(), io.c_str(), long(atom_getlong(&a[3])), text);
    }

    std::string folder_;
    zav_patcher *patcher_;
    long line_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zav <patch file>\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zav_init_main_thread();
    zav_console_set_hook(print_line, nullptr);
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::fprintf(stderr, "zav: can't read %s\n", argv[1]);
        return 2;
    }
    initialize();
    std::string path = argv[1];
    size_t slash = path.rfind('/');
    {
        // A module named relative to the patch is a path, never a name for the library search.
        Runner r(slash == std::string::npos ? "./" : path.substr(0, slash + 1));
        for (const Message &m : read_messages(without_comments(text))) r.run(m);
    }
    zav_run_quittasks();
    zav_console_set_hook(nullptr, nullptr);
    return 0;
}
