#include "core/sitemap/node.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace core {
namespace {

// Every node of a subtree in walk order as "depth:name".
void Collect(const tNodeObj& node, std::vector<std::string>& out) {
    for (int i = 0; i < node.ChildCount(); ++i) {
        const tNodeObj* child = node.Child(i);
        out.push_back(std::to_string(child->Depth) + ":" + child->Name());
        Collect(*child, out);
    }
}

std::vector<std::string> Tree(const tNodeObj& root) {
    std::vector<std::string> out;
    Collect(root, out);
    return out;
}

std::vector<std::string> ChildNames(const tNodeObj& node) {
    std::vector<std::string> out;
    for (int i = 0; i < node.ChildCount(); ++i) {
        out.push_back(node.Child(i)->Name());
    }
    return out;
}

TEST(NodeTest, AddBuildsHostFoldersAndDocument) {
    tNodeObj root(0, true);
    tNodeObj* doc = root.Add("h/a/b.html", false);
    ASSERT_NE(nullptr, doc);
    EXPECT_EQ((std::vector<std::string>{"1:http://h", "2:a", "3:b.html"}), Tree(root));

    tNodeObj* host = root.FindChild("http://h");
    tNodeObj* dir = host->FindChild("a");
    EXPECT_NE(0, host->State & tNodeObj::Dir);
    EXPECT_NE(0, dir->State & tNodeObj::Dir);
    EXPECT_EQ(99, dir->Level);
    EXPECT_EQ(0, doc->State & tNodeObj::Dir);
    EXPECT_EQ(tNodeObj::None, doc->State);
    EXPECT_TRUE(doc->Wanted);
    EXPECT_TRUE(doc->Created);
    EXPECT_FALSE(dir->Wanted);
    EXPECT_EQ(99, root.Level);
    EXPECT_EQ(3, doc->Depth);
    EXPECT_EQ(dir, doc->Parent);

    // The same URL in other letter case ends at the same node; nothing is created, yet Created
    // says that the URL went on below the root.
    doc->Wanted = false;
    EXPECT_EQ(doc, root.Add("  http://H/A/B.html ", false));
    EXPECT_EQ(3U, Tree(root).size());
    EXPECT_TRUE(doc->Created);
    EXPECT_TRUE(doc->Wanted);
    EXPECT_EQ("a", dir->Name());
}

TEST(NodeTest, AddSplitsSegments) {
    struct Case {
        std::string url;
        std::vector<std::string> tree;
        std::string end;  // name of the returned node
        bool endIsDir;
    };
    const Case cases[] = {
        {"http://h/a/b.php?x=1/2", {"1:http://h", "2:a", "3:b.php?x=1/2"}, "b.php?x=1/2", false},
        {"http://h/a?b/", {"1:http://h", "2:a?b"}, "a?b", true},
        {"http://h/a?b=/c/", {"1:http://h", "2:a?b=/c/"}, "a?b=/c/", false},
        {"http://h/x=1", {"1:http://h", "2:x=1"}, "x=1", false},
        {"http://h//x", {"1:http://h", "2:", "3:x"}, "x", false},
        {"http://h/dir/", {"1:http://h", "2:dir"}, "dir", true},
        {"http://h", {"1:http://h"}, "http://h", true},
        {"http://h/", {"1:http://h"}, "http://h", true},
        {"ftp://h/f", {"1:ftp://h", "2:f"}, "f", false},
        {"abcdefgh://h/f", {"1:abcdefgh://h", "2:f"}, "f", false},
        // "://" past the ninth character is no scheme; the ":" then makes one segment.
        {"abcdefghi://h/f", {"1:http://abcdefghi://h/f"}, "http://abcdefghi://h/f", true},
        // Without a port, a query before the first "/" keeps the whole text at the root.
        {"http://h?x=1/2", {"1:http://h?x=1/2"}, "http://h?x=1/2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        tNodeObj root(0, true);
        tNodeObj* end = root.Add(c.url, false);
        ASSERT_NE(nullptr, end);
        EXPECT_EQ(c.tree, Tree(root));
        EXPECT_EQ(c.end, end->Name());
        EXPECT_EQ(c.endIsDir, (end->State & tNodeObj::Dir) != 0);
    }
}

TEST(NodeTest, PortsStayWithTheirHost) {
    struct Case {
        std::string url;
        std::vector<std::string> tree;
    };
    const Case cases[] = {
        {"http://h:8080/a/b.htm", {"1:http://h:8080", "2:a", "3:b.htm"}},
        {"http://h:8080", {"1:http://h:8080"}},
        {"http://h:8080/", {"1:http://h:8080"}},
        {"http://h:80/x", {"1:http://h", "2:x"}},
        {"h:80/x", {"1:http://h", "2:x"}},
        {"https://h:443/x", {"1:https://h", "2:x"}},
        {"https://h:80/x", {"1:https://h:80", "2:x"}},
        {"http://127.0.0.1:8080/p?q=a:b/c", {"1:http://127.0.0.1:8080", "2:p?q=a:b/c"}},
        {"http://h:8080/a:b/c", {"1:http://h:8080", "2:a:b/c"}},
        // The query of a host with a port is a document below it, not part of its name.
        {"http://h:8080?x=1", {"1:http://h:8080", "2:?x=1"}},
        {"http://h:08080/a", {"1:http://h:8080", "2:a"}},
        {"http://[::1]:8080/a/b.htm", {"1:http://[::1]:8080", "2:a", "3:b.htm"}},
        {"http://[::1]/a/b.htm", {"1:http://[::1]", "2:a", "3:b.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        tNodeObj root(0, true);
        ASSERT_NE(nullptr, root.Add(c.url, false));
        EXPECT_EQ(c.tree, Tree(root));
    }

    // The default port and no port name the same host node.
    tNodeObj root(0, true);
    tNodeObj* a = root.Add("http://h/x", false);
    EXPECT_EQ(a, root.Add("http://h:80/x", false));
    EXPECT_NE(a, root.Add("http://h:8080/x", false));
    EXPECT_EQ(2, root.ChildCount());
}

// Url() is where the node is fetched: a folder keeps its "/", on which its stored name depends
// ("a.b/" is a folder, "a.b" a file).
TEST(NodeTest, UrlOfAFolderEndsWithItsSlash) {
    tNodeObj root(0, true);
    struct Case {
        std::string add, url;
    };
    const Case cases[] = {
        {"http://h/a.b/", "http://h/a.b/"},
        {"http://h/a.b/c.htm", "http://h/a.b/c.htm"},
        {"http://h/d/", "http://h/d/"},
        {"http://h/", "http://h"},
        {"http://h:8080?x=1", "http://h:8080/?x=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.add);
        EXPECT_EQ(c.url, root.Add(c.add, false)->Url());
    }
    // A document that later has children stays a document: it is fetched as it was met.
    root.Add("http://h/p", false);
    tNodeObj* p = root.Add("http://h/p/q.htm", false)->Parent;
    EXPECT_EQ("http://h/p", p->Url());
}

// Find walks like Add and creates nothing; names differing in case find the first spelling.
TEST(NodeTest, FindCreatesNothing) {
    tNodeObj root(0, true);
    tNodeObj* doc = root.Add("http://h/Dir/Sub/x.htm", false);
    tNodeObj* query = root.Add("http://h:8080/p?a=1/2", false);
    root.Add("http://site.test/y.htm", false);
    const int hosts = root.ChildCount();
    EXPECT_EQ(doc, root.Find("http://h/dir/sub/X.HTM", false));
    EXPECT_EQ(query, root.Find("http://h:08080/p?a=1/2", false));
    EXPECT_EQ(doc->Parent, root.Find("http://h/dir/sub/", false));
    EXPECT_EQ(nullptr, root.Find("http://h/dir/other.htm", false));
    EXPECT_EQ(nullptr, root.Find("http://www.site.test/y.htm", false));
    EXPECT_NE(nullptr, root.Find("http://www.site.test/y.htm", true));
    EXPECT_EQ(nullptr, root.Find(" ", false));
    EXPECT_EQ(hosts, root.ChildCount());
    EXPECT_EQ(1, doc->Parent->ChildCount());
}

TEST(NodeTest, BlankTextAddsNothing) {
    tNodeObj root(0, true);
    EXPECT_EQ(nullptr, root.Add("", false));
    EXPECT_EQ(nullptr, root.Add(" \t\r\n", false));
    EXPECT_EQ(0, root.ChildCount());
    EXPECT_EQ(0, root.Level);
}

TEST(NodeTest, WwwEquivalence) {
    struct Case {
        std::string first, second;
        bool www;
        int hosts;
    };
    const Case cases[] = {
        {"http://h", "http://www.h/p", true, 1},  {"http://www.h", "http://h/p", true, 1},
        {"http://WWW.h", "http://h/p", true, 1},  {"http://h", "http://www.h/p", false, 2},
        {"http://h", "https://www.h/p", true, 2}, {"http://h:8080", "http://www.h:8080/p", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        tNodeObj root(0, true);
        tNodeObj* host = root.Add(c.first, c.www);
        tNodeObj* page = root.Add(c.second, c.www);
        EXPECT_EQ(c.hosts, root.ChildCount());
        if (c.hosts == 1) {
            EXPECT_EQ(host, page->Parent);
            EXPECT_EQ(host->Name(), root.Child(0)->Name());  // first spelling kept
        }
    }
}

TEST(NodeTest, LevelsAndMarksOnTheWay) {
    tNodeObj root(0, true);
    tNodeObj* dir = root.Add("http://h/a/", false);
    dir->Level = 0;
    dir->Wanted = false;
    // One level below: the folder is the parent of the end node and keeps its level.
    root.Add("http://h/a/b", false);
    EXPECT_EQ(0, dir->Level);
    // A longer URL passes through it: it becomes 99 and keeps Wanted as it was.
    tNodeObj* deep = root.Add("http://h/a/b/c", false);
    EXPECT_EQ(99, dir->Level);
    EXPECT_FALSE(dir->Wanted);
    // Only the nodes a path went on from are marked: the document "b" that now holds "c"
    // keeps its state, its parent gets Dir.
    tNodeObj* b = dir->FindChild("b");
    EXPECT_EQ(b, deep->Parent);
    EXPECT_EQ(0, b->State & tNodeObj::Dir);
    EXPECT_NE(0, dir->State & tNodeObj::Dir);
}

TEST(NodeTest, UnsortedListsKeepFoldersFirst) {
    tNodeObj root(0, true);
    root.Add("http://h/z.htm", false);
    root.Add("http://h/m/", false);
    root.Add("http://h/b.htm", false);
    root.SortTree();
    tNodeObj* host = root.Child(0);
    EXPECT_FALSE(host->ChildrenSorted());
    EXPECT_EQ((std::vector<std::string>{"b.htm", "m", "z.htm"}), ChildNames(*host));

    // After sorting, folders go before the first document and documents to the end.
    root.Add("http://h/c/", false);
    root.Add("http://h/a.htm", false);
    EXPECT_EQ((std::vector<std::string>{"c", "b.htm", "m", "z.htm", "a.htm"}), ChildNames(*host));
    // New nodes take their parent's (unsorted) mode.
    EXPECT_FALSE(host->FindChild("c")->ChildrenSorted());
    EXPECT_EQ(host->FindChild("A.HTM"), host->Child(4));
}

TEST(NodeTest, SortTreePutsFolderLikeChildrenFirst) {
    tNodeObj root(0, true);
    root.Add("http://h/b.htm", false);
    root.Add("http://h/A.htm", false);
    root.Add("http://h/z/x.htm", false);
    root.Add("http://h/y/", false);  // a folder without children and without a mark
    tNodeObj* c = root.Add("http://h/c", false);
    c->DirIn[0] = dirin::Dir;
    root.Add("http://h/D/e", false);
    root.SortTree();
    EXPECT_EQ((std::vector<std::string>{"c", "D", "z", "A.htm", "b.htm", "y"}),
              ChildNames(*root.Child(0)));
}

TEST(NodeTest, ListsOrderAndFindByTheWholeName) {
    // Names alike in their first eight bytes, in letter case, or only in their length.
    std::vector<std::string> names = {"index.php?topic=2",
                                      "index.php?topic=10",
                                      "INDEX.PHP?TOPIC=3",
                                      "index.ph",
                                      "index.p",
                                      std::string("index.p\0x", 9),
                                      "\xe9t\xe9.htm",
                                      "Zeta",
                                      "alpha",
                                      "index.php?topic=10.0"};
    // Long lists look names up in a hash table: long runs of one key, many keys.
    std::mt19937 rng(3);
    for (int i = 0; i < 700; ++i) {
        names.push_back(i % 2 == 0 ? "index.php?t=" + std::to_string(rng() % 100000)
                                   : std::to_string(rng()) + ".htm");
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) {
                                return CompareNames(a, b) == 0;
                            }),
                names.end());
    std::shuffle(names.begin(), names.end(), rng);
    for (const bool unsorted : {false, true}) {
        SCOPED_TRACE(unsorted ? "unsorted" : "sorted");
        tNodeObj folder(2, true);
        for (const std::string& name : names) {
            folder.AddName(name);
        }
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return CompareNames(a, b) < 0;
        });
        EXPECT_EQ(sorted, ChildNames(folder));
        if (unsorted) {
            folder.SortTree();
            for (int i = 0; i < 20; ++i) {
                folder.AddName("more" + std::to_string(i));  // unsorted inserts after sorting
            }
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(testing::PrintToString(name));
            tNodeObj* found = folder.FindChild(UpperCase(name));
            ASSERT_NE(nullptr, found);
            EXPECT_EQ(name, found->Name());
            EXPECT_EQ(found, folder.Child(folder.IndexOf(found)));
        }
        EXPECT_EQ(nullptr, folder.FindChild("index.php?topic=1"));
        EXPECT_EQ(nullptr, folder.FindChild(std::string("index.p\0", 8)));
    }
}

TEST(NodeTest, LongSortedListsShowTheirOrderToEveryReadBetweenAdds) {
    // A long list takes new names in at its end and puts them in place when its order is read;
    // every way of reading it, at any moment, must see name order.
    std::mt19937 rng(11);
    tNodeObj folder(2, true);
    std::vector<std::string> model;
    auto sortedModel = [&model] {
        std::vector<std::string> sorted = model;
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return CompareNames(a, b) < 0;
        });
        return sorted;
    };
    for (int i = 0; i < 900; ++i) {
        // Many names share their first eight bytes, so the order rests on the whole name.
        const std::string name = (i % 3 == 0   ? "index.php?topic="
                                  : i % 3 == 1 ? "P"
                                               : "p") +
                                 std::to_string(rng() % 100000) + "-" + std::to_string(i);
        tNodeObj* added = i % 2 == 0 ? folder.Add(name, false) : folder.AddName(name);
        ASSERT_NE(nullptr, added);
        EXPECT_TRUE(added->Created);
        model.push_back(name);
        if (rng() % 5 != 0) {
            continue;
        }
        const std::vector<std::string> sorted = sortedModel();
        const std::string& some = model[rng() % model.size()];
        const auto at = std::find(sorted.begin(), sorted.end(), some) - sorted.begin();
        switch (rng() % 4) {
            case 0:
                ASSERT_EQ(sorted, ChildNames(folder)) << "after " << i;
                break;
            case 1:
                ASSERT_EQ(at, folder.IndexOf(folder.FindChild(some))) << some;
                break;
            case 2:
                ASSERT_EQ(sorted.back(), folder.LastDescendant()->Name());
                break;
            default:
                folder.DeleteChild(folder.FindChild(some));
                model.erase(std::find(model.begin(), model.end(), some));
                break;
        }
    }
    for (const std::string& name : model) {
        ASSERT_EQ(name, folder.FindChild(UpperCase(name))->Name());
        EXPECT_EQ(folder.FindChild(name), folder.Add(name, false));
        EXPECT_FALSE(folder.FindChild(name)->Created);
    }
    // Turning the list unsorted keeps the order it has, the newest names put in place first.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "m" + std::to_string(i);
        folder.AddName(name);
        model.push_back(name);
    }
    folder.SetChildrenSorted(false);
    folder.AddName("zz-after");
    std::vector<std::string> expected = sortedModel();
    expected.emplace_back("zz-after");
    EXPECT_EQ(expected, ChildNames(folder));
}

TEST(NodeTest, LargeUnsortedListsFindEveryChild) {
    tNodeObj root(0, true);
    for (int i = 0; i < 200; ++i) {
        root.Add("http://h/p" + std::to_string(i) + ".htm", false);
    }
    root.SortTree();
    tNodeObj* host = root.Child(0);
    for (int i = 200; i < 400; ++i) {
        root.Add("http://h/P" + std::to_string(i) + ".htm", false);
    }
    host->DeleteChild(host->FindChild("p7.htm"));
    EXPECT_EQ(399, host->ChildCount());
    for (int i = 0; i < 400; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        SCOPED_TRACE(name);
        tNodeObj* found = host->FindChild(name);
        if (i == 7) {
            EXPECT_EQ(nullptr, found);
            continue;
        }
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(found, host->Child(host->IndexOf(found)));
        EXPECT_EQ(found, root.Add("http://h/" + name, false));
    }
    EXPECT_EQ(399, host->ChildCount());
}

TEST(NodeTest, FindDirMark) {
    tNodeObj root(0, true);
    tNodeObj* docs = root.Add("http://h/docs/", false);
    docs->MarkDir(0);
    root.Add("https://h/other/", false);
    tNodeObj* wwwHost = root.Add("http://www.w/", false);
    wwwHost->MarkDir(1);

    struct Case {
        std::string url;
        bool www;
        int set;
        const tNodeObj* want;
    };
    const Case cases[] = {
        {"http://h/docs/a/b/c.html", false, 0, docs},  // deeper nodes need not exist
        {"h/docs/x", false, 0, docs},
        {"HTTP://H/DOCS", false, 0, docs},
        {"http://h/docs?x=/y", false, 0, nullptr},  // splits at every "/"
        {"http://h/docs/x?y=/z", false, 0, docs},
        {"http://h/doc/x", false, 0, nullptr},
        {"http://h/docs/x", false, 1, nullptr},
        {"http://h:80/docs/x", false, 0, docs},
        {"http://h:8080/docs/x", false, 0, nullptr},
        // http and https of one host are one host for the scope rules.
        {"https://h/docs/x", false, 0, docs},
        {"https://h/other/x", false, 0, nullptr},
        {"http://w/p", true, 1, wwwHost},
        {"http://w/p", false, 1, nullptr},
        {"https://w/p", true, 1, wwwHost},
        {"", false, 0, nullptr},
        {"http://h/docs/x", false, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.want, root.FindDirMark(c.url, c.www, c.set));
    }
    EXPECT_EQ(5U, Tree(root).size());  // nothing created
}

TEST(NodeTest, MarkDirAndMarkHost) {
    tNodeObj root(0, true);
    tNodeObj* doc = root.Add("http://h/a/doc.htm", false);
    tNodeObj* dir = doc->Parent;
    tNodeObj* host = dir->Parent;
    doc->MarkDir(0);
    EXPECT_EQ(dirin::Dir, dir->DirIn[0]);
    EXPECT_EQ(0, doc->DirIn[0]);
    host->MarkDir(1);
    EXPECT_EQ(dirin::Dir, host->DirIn[1]);
    tNodeObj* top = root.Add("http://h/top.htm", false);
    top->MarkDir(0);
    EXPECT_EQ(dirin::Dir, host->DirIn[0]);
    host->MarkHost(0);
    EXPECT_EQ(dirin::Dir | dirin::Host, host->DirIn[0]);
    host->MarkHost(5);
    EXPECT_EQ(dirin::Dir, host->DirIn[1]);
}

TEST(NodeTest, DerivedTexts) {
    tNodeObj root(0, true);
    tNodeObj* doc = root.Add("http://h:8080/a/b/c.htm", false);
    EXPECT_EQ("http://h:8080/a/b/c.htm", doc->Url());
    EXPECT_EQ("http://h:8080", doc->Host()->Url());
    EXPECT_EQ(doc->Parent->Parent->Parent, doc->Host());
    EXPECT_EQ(&root, root.Host());
    EXPECT_EQ("", root.Url());
    EXPECT_EQ("", root.Name());
    root.Add("http://z/", false);
    EXPECT_EQ("http://z", root.LastDescendant()->Name());
    EXPECT_EQ(doc, root.Child(0)->LastDescendant());
    EXPECT_EQ(doc, doc->LastDescendant());
    EXPECT_EQ(nullptr, root.Child(2));
    EXPECT_EQ(nullptr, root.Child(-1));
    EXPECT_EQ(-1, root.IndexOf(doc));
}

TEST(NodeTest, VeryDeepPathsDoNotExhaustTheStack) {
    tNodeObj root(0, true);
    std::string url = "http://h/";
    for (int i = 0; i < 200000; ++i) {
        url += "d/";
    }
    tNodeObj* end = root.Add(url + "x", false);
    ASSERT_NE(nullptr, end);
    EXPECT_EQ(200002, end->Depth);
    EXPECT_EQ(nullptr, root.FindDirMark(url + "x", false, 0));
    root.SortTree();
    EXPECT_EQ(end, root.LastDescendant());
    root.Clear();
    EXPECT_EQ(0, root.ChildCount());
}

TEST(NodeTest, DeleteChildRemovesSubtree) {
    tNodeObj root(0, true);
    root.Add("http://h/a/b", false);
    root.Add("http://h/c", false);
    tNodeObj* host = root.Child(0);
    host->DeleteChild(host->FindChild("a"));
    EXPECT_EQ((std::vector<std::string>{"1:http://h", "2:c"}), Tree(root));
    host->DeleteChild(nullptr);
    host->DeleteChild(&root);
    EXPECT_EQ(2U, Tree(root).size());
}

}  // namespace
}  // namespace core
