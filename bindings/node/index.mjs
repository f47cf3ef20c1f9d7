// The ES module face of plyx: the same module as require('plyx') (one
// instance, one PlyxError class), its functions and classes as named exports
// and the whole as the default one.
import plyx from './index.js';

export default plyx;
export const { load, loadText, loadAsync, loadTextAsync, stringify, PlyxError, Datetime, Traced } = plyx;
