// A file in the in-memory file system grows by doubling, however large: the programs write
// their files in pieces of up to hundreds of kilobytes, and a growth by an eighth past the
// first megabyte copied the whole file again for most of them.
MEMFS.expandFileStorage = function (node, newCapacity) {
  const previous = node.contents ? node.contents.length : 0;
  if (previous >= newCapacity) return;
  newCapacity = Math.max(newCapacity, previous * 2, 256);
  const old = node.contents;
  node.contents = new Uint8Array(newCapacity);
  if (node.usedBytes > 0) node.contents.set(old.subarray(0, node.usedBytes), 0);
};
